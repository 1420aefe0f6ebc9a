#include "editor/arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "editor/version.h"

namespace {

constexpr int UsageError = 2;

constexpr std::string_view Usage =
    "usage: prconfig\n"
    "prconfig takes no arguments: it asks for the driver file at start-up.\n"
    "The manual is man prconfig; prdriver shows, builds, compares and checks\n"
    "driver files as text (man prdriver).\n";

bool Write(std::FILE* stream, std::string_view text) {
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

// An answer asked for that cannot be written is a failure, not a success:
// the status is the error number, as for any other failed output.
int Answer(std::string_view text) {
    if (Write(stdout, text)) return 0;
    int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "prconfig: cannot write to standard output: %s\n", std::strerror(error));
    return error;
}

}  // namespace

std::optional<int> AnswerArguments(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    std::string_view first = argv[1];
    if (argc == 2 && first == "--help") return Answer(Usage);
    if (argc == 2 && first == "--version") return Answer(std::string("prconfig ") + ProgramVersion + "\n");
    Write(stderr, Usage);
    return UsageError;
}
