#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "console/console.h"
#include "console/terminal.h"
#include "editor/arguments.h"
#include "editor/editor.h"

namespace {

// Memory held back, so that running out still leaves room to keep the
// user's work and end cleanly.
std::unique_ptr<char[]> gReserve;

void OnOutOfMemory() {
    gReserve.reset();
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = AnswerArguments(argc, argv)) return *status;
    std::setlocale(LC_ALL, "");
    // A file-size limit must fail the save, not kill the run and its edits.
    std::signal(SIGXFSZ, SIG_IGN);
    gReserve.reset(new char[256 * 1024]);  // left untouched, so it costs no memory
    std::set_new_handler(OnOutOfMemory);

    Terminal term;
    if (TerminalStart start = StartTerminal(term); start.Cause != Refusal::None) {
        std::fprintf(stderr, "%s\n", RefusalMessage(start, std::getenv("TERM")).c_str());
        return 1;
    }
    Console con;
    con.Term = &term;
    RunOutcome outcome{ENOMEM, 0};
    try {
        // The record is large; it lives on the heap, not the stack.
        auto editor = std::make_unique<Editor>(con);
        outcome = RunEditor(*editor);
    } catch (const std::bad_alloc&) {
        WriteDirect(con, "prconfig ended: out of memory.");
    }
    Present(con);
    StopTerminal(term);
    if (outcome.Signal != 0) {
        std::signal(outcome.Signal, SIG_DFL);
        std::raise(outcome.Signal);
    }
    return outcome.Status;
}
