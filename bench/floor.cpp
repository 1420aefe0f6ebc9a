// The floor: the least a full-screen program of prconfig's kind does. It
// starts the terminal exactly as prconfig does, writes a title, then echoes
// every key it reads, refreshing before each wait, until input ends. A line
// ending in "/SAVE" saves a record as durably as prconfig does, so that
// the saves' system time falls on both sides alike. The driver measures it
// beside prconfig on the same keystrokes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// As console/terminal.cpp and console/signals.cpp start and stop the
// terminal; keep them alike.
void LeaveAlternateScreen() {
    const char* leave = tigetstr("rmcup");
    if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) return;
    refresh();
    tputs(leave, 1, putchar);
    std::fflush(stdout);
    clearok(curscr, TRUE);
}

volatile std::sig_atomic_t gEnding = 0;

void OnSignal(int sig) {
    if (sig != SIGWINCH && sig != SIGTSTP && sig != SIGCONT) gEnding = 1;
}

// Handlers on the signals prconfig catches, installed before ncurses starts
// as prconfig's are, so that ncurses installs none of its own: its SIGTSTP
// handler would cost two system calls in every update.
void InstallHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGWINCH, SIGTSTP, SIGCONT})
        sigaction(sig, &sa, nullptr);
}

bool Start() {
    std::setlocale(LC_ALL, "");
    InstallHandlers();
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

// A new file beside the old one, synced, then renamed over it: the least
// that keeps a saved file whole through a crash. The driver checks that the
// file is there.
void SaveDurably() {
    static const std::uint8_t record[21740] = {};
    char temp[] = ".floor.prd.XXXXXX";
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) return;
    bool written = write(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record) && fsync(fd) == 0;
    if (close(fd) != 0) written = false;
    if (!written || rename(temp, "floor.prd") != 0) unlink(temp);
}

// The keys since the last Enter. The floor asks no questions, so the key
// that answered prconfig's last one stays on the line: "/SAVE" is its end.
std::string gLine;

bool EndsWithSave(const std::string& line) {
    const std::string save = "/SAVE";
    return line.size() >= save.size() && line.compare(line.size() - save.size(), save.size(), save) == 0;
}

void Take(std::uint8_t byte) {
    Echo(byte);
    if (byte != '\r') {
        gLine += static_cast<char>(byte);
        return;
    }
    if (EndsWithSave(gLine)) SaveDurably();
    gLine.clear();
}

}  // namespace

int main() {
    if (!Start()) return 1;
    // The title on the bottom row: with blank rows at the foot of the
    // screen, ncurses compares each of them, cell by cell and twice, in
    // every update, which prconfig's screen, with text down to its last
    // rows, mostly spares it.
    mvaddstr(LINES - 1, 0, "Floor: echoes every key until input ends");
    move(2, 0);
    for (;;) {
        refresh();
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, -1) < 0) {
            if (errno == EINTR && !gEnding) continue;
            break;
        }
        std::uint8_t buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) Take(buf[i]);
    }
    Stop();
    return 0;
}
