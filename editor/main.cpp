// The prconfig program: the arguments answered, the terminal set up, one
// run, and the program ended by its status or by the signal that ended it.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "console/console.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "driver/memory_reserve.h"
#include "editor/arguments.h"
#include "editor/editor.h"
#include "editor/run_end.h"
#include "files/replace_file.h"

namespace {

// Before the editor can show anything there is no screen to say it on.
int OutOfMemoryAtStartUp() {
    std::fputs("prconfig: out of memory.\n", stderr);
    return ENOMEM;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = AnswerArguments(argc, argv)) return *status;
    std::setlocale(LC_ALL, "");
    // Room to keep the user's work when memory runs out.
    if (!HoldMemoryReserve(256 * 1024)) return OutOfMemoryAtStartUp();

    Terminal term;
    Console con;
    con.Term = &term;
    std::unique_ptr<Editor> editor;
    bool started = false;
    try {
        if (TerminalStart start = StartTerminal(term); start.Cause != Refusal::None) {
            std::fprintf(stderr, "%s\n", RefusalMessage(start, std::getenv("TERM")).c_str());
            return 1;
        }
        started = true;
        // The record is large; it lives on the heap, not the stack.
        editor = std::make_unique<Editor>(con);
    } catch (const std::bad_alloc&) {
        if (started)
            StopTerminal(term);
        else
            RestoreShellModes();
        return OutOfMemoryAtStartUp();
    }
    SetCrashRescue(RescueAfterCrash);
    AbandonSavesWhen([] { return PendingSignal() != 0; });

    RunOutcome outcome{ENOMEM, 0, {}};
    try {
        outcome = RunEditor(*editor);
    } catch (const std::bad_alloc&) {
        WriteDirect(con, EndedOutOfMemory);
    }
    Present(con);
    StopTerminal(term);
    if (!outcome.Farewell.empty()) SayAfterStop(term, outcome.Farewell);
    if (std::string_view notice = BrightNotice(term); !notice.empty()) SayAfterStop(term, notice);
    if (outcome.Signal != 0) {
        std::signal(outcome.Signal, SIG_DFL);
        std::raise(outcome.Signal);
    }
    return outcome.Status;
}
