#include <clocale>
#include <csignal>
#include <cstdio>

#include "console/console.h"
#include "console/terminal.h"
#include "editor/editor.h"

int main() {
    std::setlocale(LC_ALL, "");
    Terminal term;
    if (!StartTerminal(term)) {
        std::fputs("prconfig: cannot use this terminal; it needs a terminal that TERM describes.\n", stderr);
        return 1;
    }
    Console con;
    con.Term = &term;
    RunOutcome outcome = RunEditor(con);
    Present(con);
    StopTerminal(term);
    if (outcome.Signal != 0) {
        std::signal(outcome.Signal, SIG_DFL);
        std::raise(outcome.Signal);
    }
    return outcome.Status;
}
