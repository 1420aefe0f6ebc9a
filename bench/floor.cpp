// The floor: the least a full-screen program of prconfig's kind does. It
// starts the terminal exactly as prconfig does, writes a title, then echoes
// every key it reads, refreshing before each wait, until input ends. The
// driver measures it beside prconfig on the same keystrokes.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// As console/terminal.cpp starts and stops the terminal; keep the two alike.
void LeaveAlternateScreen() {
    const char* leave = tigetstr("rmcup");
    if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) return;
    refresh();
    tputs(leave, 1, putchar);
    std::fflush(stdout);
    clearok(curscr, TRUE);
}

bool Start() {
    std::setlocale(LC_ALL, "");
    if (newterm(nullptr, stdout, stdin) == nullptr) return false;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    typeahead(-1);
    endwin();
    refresh();
    LeaveAlternateScreen();
    return true;
}

void Stop() {
    move(LINES - 1, 0);
    refresh();
    reset_shell_mode();
}

void Echo(std::uint8_t byte) {
    if (byte < 0x80) {
        addch(byte);
        return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(byte), 0};
    cchar_t cc;
    setcchar(&cc, text, A_NORMAL, 0, nullptr);
    add_wch(&cc);
}

}  // namespace

int main() {
    if (!Start()) return 1;
    mvaddstr(0, 0, "Floor: echoes every key until input ends");
    move(2, 0);
    for (;;) {
        refresh();
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::uint8_t buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) Echo(buf[i]);
    }
    Stop();
    return 0;
}
