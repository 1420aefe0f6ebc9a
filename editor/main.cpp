#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>

#include "console/console.h"
#include "console/terminal.h"
#include "editor/editor.h"

int main() {
    std::setlocale(LC_ALL, "");
    // A file-size limit must fail the save, not kill the run and its edits.
    std::signal(SIGXFSZ, SIG_IGN);
    Terminal term;
    if (!StartTerminal(term)) {
        std::fputs("prconfig: cannot use this terminal; it needs a terminal that TERM describes.\n", stderr);
        return 1;
    }
    Console con;
    con.Term = &term;
    // The record is large; it lives on the heap, not the stack.
    auto editor = std::make_unique<Editor>(con);
    RunOutcome outcome = RunEditor(*editor);
    Present(con);
    StopTerminal(term);
    if (outcome.Signal != 0) {
        std::signal(outcome.Signal, SIG_DFL);
        std::raise(outcome.Signal);
    }
    return outcome.Status;
}
