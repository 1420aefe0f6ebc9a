#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/cp437.h"

namespace {

constexpr std::string_view SmallNotice = "Please make the terminal 80 x 25 or larger.";

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gSuspended = 0;
volatile std::sig_atomic_t gContinued = 0;
int gWake[2] = {-1, -1};

// Only records the signal and wakes the key read; the program acts on it.
void OnSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH)
        gResized = 1;
    else if (sig == SIGTSTP)
        gSuspended = 1;
    else if (sig == SIGCONT)
        gContinued = 1;
    else
        gSignal = sig;
    [[maybe_unused]] ssize_t n = write(gWake[1], "", 1);
    errno = saved;
}

void InstallHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a signal must end the wait for a key
    // Every signal that would end the program is caught, so that each way
    // out restores the terminal and keeps unsaved work.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGWINCH, SIGTSTP, SIGCONT})
        sigaction(sig, &sa, nullptr);
}

// The terminal's key sequences, from the description ncurses has loaded.
const char* TerminfoKey(const char* longName) {
    for (int i = 0; strfnames[i]; ++i) {
        if (std::strcmp(strfnames[i], longName) != 0) continue;
        char* value = tigetstr(strnames[i]);
        return value == reinterpret_cast<char*>(-1) ? nullptr : value;
    }
    return nullptr;
}

constexpr std::uint32_t BrightBit = 1u << 8;
constexpr std::uint32_t NoticeBit = 1u << 16;
// A typed character: its code in the low 16 bits.
constexpr std::uint32_t TypedBit = 1u << 31;
constexpr std::uint32_t TypedBrightBit = 1u << 30;
constexpr std::uint32_t Unknown = ~0u;

std::uint32_t CellKey(const Cell& c) {
    if (c.Typed != 0) return TypedBit | (c.Bright ? TypedBrightBit : 0) | c.Typed;
    return c.Byte | (c.Bright ? BrightBit : 0);
}

// Every model cell's glyph, made once: bytes 0-255 dim, then bright.
cchar_t gGlyphs[512];
// The same as narrow characters, 0 where the glyph is not ASCII: ncurses
// takes a run of these without looking up each character's width.
chtype gNarrowGlyphs[512];
std::vector<cchar_t> gRun;  // one row's changed cells, handed to ncurses at once
std::vector<chtype> gNarrowRun;

cchar_t Glyph(char32_t glyph, bool bright) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    cchar_t cc;
    setcchar(&cc, text, bright ? A_BOLD : A_NORMAL, 0, nullptr);
    return cc;
}

void MakeGlyphs(bool utf8) {
    for (std::uint32_t key = 0; key < 512; ++key) {
        ShownCell cell = GlyphFor(static_cast<std::uint8_t>(key & 0xFF), key & BrightBit, utf8);
        gGlyphs[key] = Glyph(cell.Glyph, cell.Bright);
        gNarrowGlyphs[key] = cell.Glyph < 128 ? (cell.Glyph | (cell.Bright ? A_BOLD : A_NORMAL)) : 0;
    }
}

void FollowSize(Terminal& t) {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    t.Lines = LINES;
    t.Columns = COLS;
    t.Shown.assign(static_cast<std::size_t>(t.Lines) * static_cast<std::size_t>(t.Columns), Unknown);
    gRun.resize(static_cast<std::size_t>(t.Columns));
    gNarrowRun.resize(static_cast<std::size_t>(t.Columns));
    t.SentValid = false;
    clearok(curscr, TRUE);
}

// What one terminal cell should hold.
std::uint32_t Want(const Screen& s, const Viewport& v, int height, int y, int x) {
    if (y < v.RowsShown && x < ScreenColumns) {
        const Cell& c = s.Cells[static_cast<std::size_t>(v.TopRow - 1 + y)][static_cast<std::size_t>(x)];
        return CellKey(c);
    }
    if (v.Notice && y == height - 1 && x < static_cast<int>(SmallNotice.size()))
        return NoticeBit | static_cast<unsigned char>(SmallNotice[static_cast<std::size_t>(x)]);
    return 0;
}

// Hands ncurses the cells of a row that differ from what it holds, a run
// at a time; it then sends only what changed on the terminal.
void PresentRow(Terminal& t, const Screen& s, const Viewport& v, int y) {
    std::uint32_t* shown = &t.Shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.Columns)];
    for (int x = 0; x < t.Columns;) {
        std::uint32_t want = Want(s, v, t.Lines, y, x);
        if (shown[x] == want) {
            ++x;
            continue;
        }
        int start = x;
        std::size_t n = 0;
        bool narrow = true;
        do {
            shown[x] = want;
            chtype ch = want & TypedBit ? 0 : want & NoticeBit ? (want & 0xFF) | A_BOLD : gNarrowGlyphs[want];
            narrow = narrow && ch != 0;
            gNarrowRun[n++] = ch;
            if (++x == t.Columns) break;
            want = Want(s, v, t.Lines, y, x);
        } while (shown[x] != want);
        if (narrow) {
            mvaddchnstr(y, start, gNarrowRun.data(), static_cast<int>(n));
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t key = shown[static_cast<std::size_t>(start) + i];
            if (key & TypedBit) {
                ShownCell cell = TypedGlyphFor(key & 0xFFFF, key & TypedBrightBit, t.Decoder.Utf8);
                gRun[i] = Glyph(cell.Glyph, cell.Bright);
            } else {
                gRun[i] = key & NoticeBit ? Glyph(key & 0xFF, true) : gGlyphs[key];
            }
        }
        mvadd_wchnstr(y, start, gRun.data(), static_cast<int>(n));
    }
}

// Stopped from outside (Ctrl-Z is a key here): give the shell its
// terminal back, stop, and on return take it again and redraw. Done here
// rather than by ncurses, which would come back on the alternate screen.
void Suspend(Terminal& t) {
    move(t.Lines - 1, 0);
    refresh();
    reset_shell_mode();
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    InstallHandlers();
    gContinued = 1;
}

// Continued after a stop of any kind: the shell may have changed the
// terminal's modes and screen meanwhile.
void TakeTerminalBack(Terminal& t) {
    reset_prog_mode();
    if (const char* keypadOn = tigetstr("smkx"); keypadOn != nullptr && keypadOn != reinterpret_cast<char*>(-1)) {
        tputs(keypadOn, 1, putchar);
        std::fflush(stdout);
    }
    FollowSize(t);
}

// A byte from standard input, waiting for ever or only the escape delay;
// -1 when none came, with failure or signal set if none will.
int NextInputByte(Terminal& t, const Screen& s, bool wait, int& failure, int& signal) {
    for (;;) {
        if (gSignal) {
            signal = gSignal;
            return -1;
        }
        if (!t.Input.empty()) {
            int b = t.Input.front();
            t.Input.erase(t.Input.begin());
            return b;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        int ready = poll(fds, 2, wait ? -1 : EscapeDelay(t.Decoder));
        if (ready < 0 && errno != EINTR) {
            failure = EIO;
            return -1;
        }
        if (ready == 0) return -1;
        if (fds[1].revents) {
            char drain[64];
            while (read(gWake[0], drain, sizeof drain) > 0) {
            }
        }
        if (gSuspended) {
            gSuspended = 0;
            Suspend(t);
        }
        if (gResized || gContinued) PresentScreen(t, s);
        if (ready > 0 && fds[0].revents) {
            std::uint8_t buf[256];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                t.Input.insert(t.Input.end(), buf, buf + n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                failure = EIO;  // no more input can come
                return -1;
            }
        }
    }
}

// The program stays on the normal screen, so that its last screen remains
// after it ends. ncurses has asked for the alternate screen by now and
// offers no way to cancel that, so it is undone on the terminal itself.
void LeaveAlternateScreen() {
    const char* leave = tigetstr("rmcup");
    if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) return;
    refresh();  // sends what ncurses holds, the request for the alternate screen included
    tputs(leave, 1, putchar);
    std::fflush(stdout);
    clearok(curscr, TRUE);  // the cursor is elsewhere now: start afresh
}

}  // namespace

Viewport ViewportFor(int height, int width, int cursorRow) {
    Viewport v{};
    v.Notice = width < ScreenColumns || height < ScreenRows - 1;
    v.RowsShown = std::clamp(v.Notice ? height - 1 : height, 0, ScreenRows);
    v.TopRow = 1;
    if (v.RowsShown > 0 && cursorRow > v.RowsShown) v.TopRow = cursorRow - v.RowsShown + 1;
    return v;
}

ShownCell GlyphFor(std::uint8_t byte, bool bright, bool utf8) {
    if (utf8) return {Cp437Glyph(byte), bright};
    if (byte == 0) return {U' ', bright};
    return {byte >= 32 && byte < 127 ? char32_t{byte} : U'?', bright};
}

ShownCell TypedGlyphFor(char32_t typed, bool bright, bool utf8) {
    if (!utf8) return {U'?', bright};
    // One cell each, or the grid would shift: a wide or zero-width
    // character shows as the replacement character.
    return {wcwidth(static_cast<wchar_t>(typed)) == 1 ? typed : U'\uFFFD', bright};
}

bool StartTerminal(Terminal& t) {
    // A closed standard stream would be taken by the next file opened and
    // read or written as if it were the terminal.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return false;
    if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Ours first, so that ncurses installs none of its own.
    InstallHandlers();
    if (!isatty(STDOUT_FILENO)) return false;
    if (newterm(nullptr, stdout, stdin) == nullptr) return false;
    // Everything is placed by row and column.
    if (const char* cup = tigetstr("cup"); cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        reset_shell_mode();
        return false;
    }
    raw();  // Ctrl-C and Ctrl-Z are keys like the others
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    typeahead(-1);  // keys are read here, not looked for by each update
    // Until the screen has been left and taken up again once, ncurses
    // flushes its output at every cursor move: one write a line, not one
    // an update.
    endwin();
    refresh();
    LeaveAlternateScreen();
    if (!StartKeyDecoder(t.Decoder, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0, TerminfoKey)) {
        reset_shell_mode();
        return false;
    }
    MakeGlyphs(t.Decoder.Utf8);
    FollowSize(t);
    return true;
}

void StopTerminal(Terminal& t) {
    // Not endwin(): it would switch to the alternate screen's partner and
    // take the last screen away. Leave the cursor at the bottom, as endwin
    // does, on a line of its own if that row shows text.
    move(t.Lines - 1, 0);
    refresh();
    const std::uint32_t* last = &t.Shown[static_cast<std::size_t>(t.Lines - 1) * static_cast<std::size_t>(t.Columns)];
    bool blank = std::all_of(last, last + t.Columns, [](std::uint32_t key) {
        unsigned glyph = key & 0xFF;
        return (key & TypedBit) == 0 && (glyph == 0 || glyph == ' ');
    });
    reset_shell_mode();
    if (!blank) {
        std::fputs("\r\n", stdout);
        std::fflush(stdout);
    }
}

void PresentScreen(Terminal& t, const Screen& s) {
    if (gContinued) {
        gContinued = 0;
        gResized = 0;
        TakeTerminalBack(t);
    }
    if (gResized) {
        gResized = 0;
        FollowSize(t);
    }
    Viewport v = ViewportFor(t.Lines, t.Columns, s.Row);
    // Only rows that changed since the last time are looked at cell by cell.
    bool sameView = t.SentValid && t.SentTop == v.TopRow;
    for (int y = 0; y < t.Lines; ++y) {
        bool modelRow = y < v.RowsShown;
        auto row = static_cast<std::size_t>(v.TopRow - 1 + y);
        if (sameView && (!modelRow || std::memcmp(&s.Cells[row], &t.Sent.Cells[row], sizeof s.Cells[row]) == 0))
            continue;
        PresentRow(t, s, v, y);
        if (modelRow) t.Sent.Cells[row] = s.Cells[row];
    }
    t.SentTop = v.TopRow;
    t.SentValid = true;
    int y = std::clamp(s.Row - v.TopRow, 0, std::max(v.RowsShown - 1, 0));
    move(y, std::min(s.Column - 1, t.Columns - 1));
    refresh();
}

int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal) {
    // Keys already here are taken before the screen goes out: typed ahead
    // or pasted, they would otherwise cost one update each.
    if (t.Input.empty()) PresentScreen(t, s);
    int key = DecodeKey(t.Decoder, [&](bool wait) { return NextInputByte(t, s, wait, failure, signal); });
    return failure || signal ? KeyNone : key;
}
