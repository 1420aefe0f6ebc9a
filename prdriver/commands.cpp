// The command line read and each command run: its messages, its output
// and its exit status.
#include "prdriver/commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/utf8.h"
#include "driver/driver_file.h"
#include "driver/memory_reserve.h"
#include "files/descriptor_name.h"
#include "files/replace_file.h"
#include "prdriver/check.h"
#include "prdriver/driver_input.h"
#include "prdriver/ending_signals.h"
#include "prdriver/text_form.h"
#include "prdriver/textconv.h"

#ifndef PRDRIVER_VERSION
// Stands in when the build defines no version, so that --version still prints a line.
#define PRDRIVER_VERSION "unknown"
#endif

namespace {

// The exit statuses rise with severity. Check relies on the difference between them: Found may
// replace Same, but never Trouble.
constexpr int Same = 0;
constexpr int Found = 1;  // differences or problems
constexpr int Trouble = 2;

// Printed to standard output for --help alone, and to standard error when --help or --version
// comes with other arguments.
constexpr std::string_view Usage =
    "usage: prdriver show FILE\n"
    "       prdriver textconv FILE\n"
    "       prdriver build TEXT FILE\n"
    "       prdriver diff A B\n"
    "       prdriver check FILE...\n"
    "Shows, builds, compares and checks printer driver files.\n"
    "\n"
    "  show FILE        write the driver as text to standard output\n"
    "  textconv FILE    the same for reading, of any file, with a note where it\n"
    "                   is no driver of 21,740 bytes (for git's textconv)\n"
    "  build TEXT FILE  read the text and save it as the driver FILE\n"
    "  diff A B         print the fields that differ, - for A and + for B\n"
    "  check FILE...    report what the editor would not read as stored\n"
    "\n"
    "\"-\" as a FILE or TEXT is standard input, or standard output for the\n"
    "FILE of build. Exit status: 0 on success, 1 when diff finds differences\n"
    "or check finds problems, 2 for usage errors, file trouble, errors in a\n"
    "text and running out of memory.\n";

// Returns false at the first write that fails or takes nothing, and leaves errno for the caller's
// message. Bytes already written stay written.
bool WriteAllTo(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        // A signal came before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may take less than it was given, as a pipe often does; the next turn goes on with
        // the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// stderr is unbuffered: each message goes out whole, in order with standard output.
void Say(const std::string& message) { std::fprintf(stderr, "prdriver: %s\n", message.c_str()); }

// Returns the status as well, so that a caller can report and leave in one return statement.
int UsageError(const std::string& message) {
    Say(message + "; see prdriver --help");
    return Trouble;
}

// A name as the editor's messages show it: UTF-8 as it is, but a control
// character, or a byte that is no character, as "?", so that a message
// stays one line and sends the terminal nothing.
std::string Shown(const std::string& name) {
    if (name == "-") return "standard input";
    return ControlsAsQuestionMarks(name, true);
}

// Standard output failed: a full disk or a closed pipe must not pass for success.
int Out(std::string_view text) {
    if (WriteAllTo(1, text)) return Same;
    Say(std::string("standard output: ") + std::strerror(errno));
    return Trouble;
}

// A record to show or compare, or a message and false.
bool LoadRecord(const std::string& name, DriverInput& in) {
    in = ReadInput(name);
    // Two failures share one message: the read failed, or it succeeded with less than a record.
    // The reason is chosen by the first, since a failed read says nothing about the length.
    if (!in.Result.Succeeded() || !in.Whole()) {
        std::string why = in.Result.Succeeded()
                              ? BytesInWords(in.Start.Size) + ", shorter than a driver (" + WithCommas(DriverRecordSize) + ")"
                              : Reason(in.Result);
        Say(Shown(name) + ": " + why);
        return false;
    }
    // A notice on standard error, not a failure: the record at the front is whole, so the caller
    // goes on and its status is not changed.
    if (in.More() || in.Start.Size > DriverRecordSize)
        Say(Shown(name) + ": " + LengthInWords(in.Start) + "; the editor reads only the first " +
            WithCommas(DriverRecordSize));
    return true;
}

// Appends the input to text and returns true, or says why not and returns false; text may then
// hold a part of the input.
bool ReadText(const std::string& name, std::string& text) {
    int fd = OpenInput(name);
    // errno is saved at once, before another call can change it; a failed open also keeps the loop
    // from starting.
    int error = fd < 0 ? errno : 0;
    bool too_long = false;
    char buf[65536];
    while (error == 0 && !too_long) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Tested after each append, so text can pass the limit by up to one buffer before reading
        // stops. A text of exactly 1,048,576 bytes is accepted, one byte more is not. This is what
        // ends an endless input.
        too_long = text.size() > MaxTextSize;
    }
    // Passes over the -1 of a failed open, and leaves descriptor 0, standard input, open.
    if (fd > 0) close(fd);
    if (error != 0) Say(Shown(name) + ": " + std::strerror(error));
    static_assert(MaxTextSize == 1 << 20, "the message names the limit");
    if (too_long) Say(Shown(name) + ": longer than 1 MiB; no driver text is that long");
    return error == 0 && !too_long;
}

int Show(const std::string& name) {
    DriverInput in;
    if (!LoadRecord(name, in)) return Trouble;
    return Out(ShowText(in.Record));
}

// For reading, git's textconv above all: every input prints, status 0.
int Textconv(const std::string& name) {
    DriverInput in = ReadInput(name);
    if (!in.Result.Succeeded()) {
        Say(Shown(name) + ": " + Reason(in.Result));
        return Trouble;
    }
    return Out(TextconvText(in.Start));
}

int Build(const std::string& text_name, const std::string& file) {
    // Called before the text is read, so that it is in place by the time ReplaceFile has a
    // temporary file to lose.
    RemoveSaveTempOnEndingSignals();
    std::string text;
    if (!ReadText(text_name, text)) return Trouble;
    DriverRecord record;
    // The text is parsed to its end before any output is opened or replaced, so an error in it
    // leaves an existing FILE as it was. The message gives name, line and column, as in
    // "bad.txt:3:1".
    if (auto error = BuildText(text, record)) {
        Say(Shown(text_name) + ":" + std::to_string(error->Line) + ":" + std::to_string(error->Column) + ": " +
            error->Message);
        return Trouble;
    }
    if (file == "-") {
        if (isatty(1)) {
            Say("a driver file is not for a terminal; redirect standard output");
            return Trouble;
        }
        Written w{WriteWhole(1, Bytes(record))};
        if (w.Succeeded()) return Same;
        Say("standard output: " + WriteReason(w));
        return Trouble;
    }
    // A name such as /dev/stdout is written through the open descriptor. Replacing it as a file
    // would lose the place that >> or a pipe gave it.
    if (std::optional<int> fd = DescriptorNamed(file)) {
        // The terminal case is put into a Written too, so that both failures are told by the same
        // lines below.
        Written w = isatty(*fd) ? Written{ErrorIsTerminal, true} : Written{WriteWhole(*fd, Bytes(record))};
        if (w.Succeeded()) return Same;
        Say(Shown(file) + ": could not save: " + WriteReason(w));
        return Trouble;
    }
    Written w = ReplaceFile(file, Bytes(record));
    if (w.Succeeded()) return Same;
    Say(Shown(file) + ": could not save: " + WriteReason(w));
    return Trouble;
}

int Diff(const std::string& a_name, const std::string& b_name) {
    DriverInput a, b;
    // If A cannot be loaded, B is not tried, and there is one message.
    if (!LoadRecord(a_name, a) || !LoadRecord(b_name, b)) return Trouble;
    std::vector<TextLine> from = TextLines(a.Record), to = TextLines(b.Record);
    std::string out;
    std::size_t i = 0, j = 0;
    while (i < from.size() || j < to.size()) {
        // Merges two lists, which must both rise in Order. The side with the lower Order is taken
        // alone, as is whatever remains once the other list has ended; with equal Order both are
        // taken. A field changed from E to F so gives its - line directly followed by its + line,
        // and a field in B alone gives just a + line.
        bool take_a = j == to.size() || (i < from.size() && from[i].Order <= to[j].Order);
        bool take_b = i == from.size() || (j < to.size() && to[j].Order <= from[i].Order);
        if (take_a && take_b && from[i].Text == to[j].Text) {
            ++i, ++j;
            continue;
        }
        if (take_a) out.append("-").append(from[i++].Text).push_back('\n');
        if (take_b) out.append("+").append(to[j++].Text).push_back('\n');
    }
    // Fixed before the line about the tails is added, so files that differ only past the record
    // still give 0.
    int status = out.empty() ? Same : Found;
    // Told, but the editor saves one record: the status is the records'.
    // Lengths compare only where both are known: a pipe's past the bound is not.
    if (a.Tail() != b.Tail() || a.More() != b.More() || (a.Start.SizeKnown && b.Start.SizeKnown && a.Start.Size != b.Start.Size))
        out += "the bytes past the record differ (A: " + TailInWords(a) + ", B: " + TailInWords(b) + ")\n";
    // A failed write outranks the comparison: 2 is returned, not 0 or 1.
    if (Out(out) != Same) return Trouble;
    return status;
}

int Check(const std::vector<std::string>& names) {
    int status = Same;
    for (const std::string& name : names) {
        DriverInput in = ReadInput(name);
        if (!in.Result.Succeeded()) {
            Say(Shown(name) + ": " + Reason(in.Result));
            status = Trouble;
            // The other files are still checked, and the final status stays 2.
            continue;
        }
        std::string out;
        bool problems = false;
        for (const Finding& f : Findings(in)) {
            out += Shown(name) + (f.Note ? ": note: " : ": ") + f.Text + "\n";
            // A note is printed but does not count: a file with nothing but notes leaves the
            // status as it is.
            problems = problems || !f.Note;
        }
        if (Out(out) != Same) return Trouble;
        // After an unreadable file this changes nothing, so a missing file followed by one with
        // problems gives 2.
        if (problems && status == Same) status = Found;
    }
    return status;
}

// A literal: with no memory left, building a message could fail too.
int OutOfMemory() {
    std::fputs("prdriver: out of memory\n", stderr);
    return Trouble;
}

int RunCommand(int argc, char** argv) {
    std::vector<std::string> args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only the first "--" is dropped; from there on each argument is taken as it is, even one
        // that begins with a dash.
        if (options && arg == "--") {
            options = false;
            continue;
        }
        // Each is the whole command line, or the line is refused as the editor refuses it.
        if (options && (arg == "--help" || arg == "--version")) {
            // argc counts the program name, so 2 means the option stands alone.
            if (argc != 2) {
                std::fwrite(Usage.data(), 1, Usage.size(), stderr);
                return Trouble;
            }
            return Out(arg == "--help" ? std::string(Usage) : "prdriver " PRDRIVER_VERSION "\n");
        }
        // The size test lets a lone "-" through as the name of a standard stream.
        if (options && arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg);
        args.push_back(arg);
    }
    if (args.empty()) return UsageError("no command given");
    std::string command = args[0];
    // From here args holds just the command's operands, which the counts below are about.
    args.erase(args.begin());
    if (command == "show") {
        if (args.size() != 1) return UsageError("show takes one FILE");
        return Show(args[0]);
    }
    if (command == "textconv") {
        if (args.size() != 1) return UsageError("textconv takes one FILE");
        return Textconv(args[0]);
    }
    if (command == "build") {
        if (args.size() != 2) return UsageError("build takes a TEXT and a FILE");
        return Build(args[0], args[1]);
    }
    if (command == "diff") {
        if (args.size() != 2) return UsageError("diff takes two files, A and B");
        return Diff(args[0], args[1]);
    }
    if (command == "check") {
        if (args.empty()) return UsageError("check takes one FILE or more");
        return Check(args);
    }
    return UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int RunPrdriver(int argc, char** argv) {
    // Taken before RunCommand makes its first allocation; if even this much is not to be had, the
    // run ends here with the message.
    if (!HoldMemoryReserve(64 * 1024)) return OutOfMemory();
    // Running out of memory at any depth of a command ends up here, after the unwinding has freed
    // what the command held.
    try {
        return RunCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}
