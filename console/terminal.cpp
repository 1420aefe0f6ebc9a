#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/cp437.h"
#include "console/line_breaks.h"
#include "console/utf8.h"

namespace {

constexpr std::string_view SmallNotice = "Please make the terminal 80 x 24 or larger.";

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gSuspended = 0;
volatile std::sig_atomic_t gContinued = 0;
int gWake[2] = {-1, -1};

// What a crash handler needs, made ready before any signal can come: the
// terminal's modes from before the program took it, and the bytes that
// leave the program's screen modes with the cursor on the bottom row.
int gModesFd = -1;
termios gShellModes{};
char gLeave[256];
volatile std::size_t gLeaveSize = 0;
volatile CrashRescue gRescue = nullptr;
// A crash may come from a stack that has run out.
alignas(16) char gCrashStack[1 << 16];

// Only records the signal and wakes the key read; the program acts on it.
void OnSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH)
        gResized = 1;
    else if (sig == SIGTSTP)
        gSuspended = 1;
    else if (sig == SIGCONT)
        gContinued = 1;
    else if (gSignal == 0)
        gSignal = sig;  // the first one ends the run, by its number
    [[maybe_unused]] ssize_t n = write(gWake[1], "", 1);
    errno = saved;
}

void WriteNow(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// After a crash the program's state cannot be trusted, so nothing waits
// for it: async-signal-safe calls only. Other signals stay blocked meanwhile,
// and the signal, raised again, takes its default action (a core where that
// makes one) as soon as the handler returns.
void OnCrash(int sig) {
    RestoreShellModes();
    char message[512];
    std::size_t size = gRescue ? gRescue(sig, message, sizeof message) : 0;
    // Before the terminal is taken, the message goes where other errors do.
    int fd = gModesFd >= 0 ? STDOUT_FILENO : STDERR_FILENO;
    WriteNow(fd, gLeave, gLeaveSize);
    WriteNow(fd, message, size);
    WriteNow(fd, "\r\n", 2);
    std::raise(sig);
}

// Those whose default neither ends the program nor dumps core.
bool EndsByDefault(int sig) {
    switch (sig) {
        case SIGCHLD: case SIGURG: case SIGWINCH:                 // ignored
        case SIGCONT:                                             // continues
        case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:  // stops
            return false;
        default: return true;
    }
}

bool IsCrash(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT; }

void InstallHandlers() {
    struct sigaction noticed {};
    noticed.sa_handler = OnSignal;
    // One at a time, so that the first of two that come together is the one kept.
    sigfillset(&noticed.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&noticed.sa_mask, sig);
    noticed.sa_flags = 0;  // no SA_RESTART: a signal must end the wait for a key, or a blocked save
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    sigfillset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_ONSTACK;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    // Every signal that would end the program is caught, so that each way
    // out restores the terminal and keeps unsaved work. sigaction refuses
    // those the C library keeps for itself, and SIGKILL and SIGSTOP.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        int installed = -1;
        if (sig == SIGPIPE || sig == SIGXFSZ)
            sigaction(sig, &ignored, nullptr);  // a write that cannot be done must fail the save, not end the run
        else if (IsCrash(sig))
            installed = sigaction(sig, &crash, nullptr);
        else if (sig == SIGWINCH || sig == SIGTSTP || sig == SIGCONT || EndsByDefault(sig))
            installed = sigaction(sig, &noticed, nullptr);
        if (installed == 0) sigaddset(&handled, sig);
    }
    // The mask survives exec: a launcher that blocked these would leave the
    // run deaf to them, and a save waiting on a pipe, which waits under the
    // mask in force, could then never be given up.
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void AddLeave(std::size_t& size, const char* text) {
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
    std::size_t n = std::strlen(text);
    if (size + n > sizeof gLeave) return;
    std::memcpy(gLeave + size, text, n);
    size += n;
}

// The bottom row of the current size, cleared for the message, plain text,
// keypad keys back to what the shell expects.
void PrepareLeave(int rows) {
    gLeaveSize = 0;
    std::size_t size = 0;
    if (const char* cup = tigetstr("cup"); cup != nullptr && cup != reinterpret_cast<char*>(-1))
        AddLeave(size, tiparm(cup, rows - 1, 0));
    AddLeave(size, tigetstr("sgr0"));
    AddLeave(size, tigetstr("el"));
    AddLeave(size, tigetstr("rmkx"));
    gLeaveSize = size;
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

attr_t gBright = A_BOLD;

cchar_t Glyph(char32_t glyph, bool bright) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    cchar_t cc;
    setcchar(&cc, text, bright ? gBright : A_NORMAL, 0, nullptr);
    return cc;
}

attr_t AttributeFor(BrightAs bright) {
    switch (bright) {
        case BrightAs::Bold: return A_BOLD;
        case BrightAs::Standout: return A_STANDOUT;
        case BrightAs::Reverse: return A_REVERSE;
        case BrightAs::Underline: return A_UNDERLINE;
        case BrightAs::Nothing: break;
    }
    return A_NORMAL;
}

void MakeGlyphs(const Terminal& t) {
    gBright = AttributeFor(t.Bright);
    for (std::uint32_t key = 0; key < 512; ++key) {
        ShownCell cell = GlyphFor(static_cast<std::uint8_t>(key & 0xFF), key & BrightBit, t.Decoder.Utf8);
        gGlyphs[key] = Glyph(cell.Glyph, cell.Bright);
        gNarrowGlyphs[key] = cell.Glyph < 128 ? (cell.Glyph | (cell.Bright ? gBright : A_NORMAL)) : 0;
    }
}

void FollowSize(Terminal& t) {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    t.Lines = LINES;
    t.Columns = COLS;
    PrepareLeave(t.Lines);
    t.Shown.assign(static_cast<std::size_t>(t.Lines) * static_cast<std::size_t>(t.Columns), Unknown);
    gRun.resize(static_cast<std::size_t>(t.Columns));
    gNarrowRun.resize(static_cast<std::size_t>(t.Columns));
    t.SentValid = false;
    clearok(curscr, TRUE);
}

// What one terminal cell should hold.
std::uint32_t Want(const Screen& s, const Viewport& v, int height, int y, int x) {
    if (y < v.RowsShown && x < v.ColumnsShown) {
        const Cell& c =
            s.Cells[static_cast<std::size_t>(v.TopRow - 1 + y)][static_cast<std::size_t>(v.LeftColumn - 1 + x)];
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
            chtype ch = want & TypedBit ? 0 : want & NoticeBit ? (want & 0xFF) | gBright : gNarrowGlyphs[want];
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

// A byte from standard input, waiting as long as the decoder asks;
// -1 when none came, with failure or signal set if none will.
int NextInputByte(Terminal& t, const Screen& s, Wait wait, int& failure, int& signal) {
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
        int ready = poll(fds, 2, WaitLimit(wait));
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

// The first of `shown` rows or columns: the first of all while the
// cursor is among them, else just far enough on that the cursor is the last.
int FirstShown(int shown, int cursor) { return shown > 0 && cursor > shown ? cursor - shown + 1 : 1; }

// TERM as it may be written to the terminal: whoever set it, its bytes
// must not act as control sequences there.
std::string Printable(const char* text) {
    std::string out = text;
    for (char& c : out)
        if (auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte > 0x7E) c = '?';
    return out;
}

TerminalStart Refuse(Refusal cause, int error = 0) { return {cause, error}; }

// Neither ncurses, reading the terminal's description, nor libtermkey,
// building its table of keys, checks every allocation: short of memory
// they crash. Each is started only with room to spare, else the start
// ends as out of memory.
void NeedRoom() {
    constexpr std::size_t Room = 1 << 20;
    auto* probe = static_cast<volatile char*>(std::malloc(Room));
    if (probe == nullptr) throw std::bad_alloc();
    probe[0] = 0;
    std::free(const_cast<char*>(probe));
}

bool HasString(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// Read on its own first, since newterm sends the terminal its set-up (the
// alternate screen, a saved title, a scroll region) at once: a terminal
// refused must be left as it was. Everything is placed by row and column.
Refusal DescriptionRefused() {
    int found = 0;
    errno = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
        if (errno == ENOMEM) throw std::bad_alloc();
        return Refusal::UnknownTerm;
    }
    bool placed = HasString("cup");
    del_curterm(cur_term);
    return placed ? Refusal::None : Refusal::NoCursor;
}

}  // namespace

Viewport ViewportFor(int height, int width, int cursorRow, int cursorColumn) {
    Viewport v{};
    v.Notice = width < ScreenColumns || height < ScreenRows - 1;
    v.RowsShown = std::clamp(v.Notice ? height - 1 : height, 0, ScreenRows);
    v.TopRow = FirstShown(v.RowsShown, cursorRow);
    v.ColumnsShown = std::clamp(width, 0, ScreenColumns);
    v.LeftColumn = FirstShown(v.ColumnsShown, cursorColumn);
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

BrightAs BrightFor(const std::function<bool(const char* capability)>& has) {
    if (has("bold") || has("sgr")) return BrightAs::Bold;
    if (has("smso")) return BrightAs::Standout;
    if (has("rev")) return BrightAs::Reverse;
    if (has("smul")) return BrightAs::Underline;
    return BrightAs::Nothing;
}

std::string_view BrightNotice(const Terminal& t) {
    return t.Bright == BrightAs::Nothing ? "prconfig: this terminal could not show bright text." : "";
}

KeyStrings TerminalKeyStrings() {
    KeyStrings keys;
    for (int i = 0; strfnames[i]; ++i) {
        if (std::strncmp(strfnames[i], "key_", 4) != 0) continue;
        const char* value = tigetstr(strnames[i]);
        if (value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0')
            keys.emplace_back(strfnames[i], value);
    }
    return keys;
}

TerminalStart StartTerminal(Terminal& t) {
    // A closed standard stream would be taken by the next file opened and
    // read or written as if it were the terminal.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return Refuse(Refusal::System, errno);
    if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return Refuse(Refusal::System, errno);
    stack_t crashStack{};
    crashStack.ss_sp = gCrashStack;
    crashStack.ss_size = sizeof gCrashStack;
    sigaltstack(&crashStack, nullptr);
    // Ours first, so that ncurses installs none of its own.
    InstallHandlers();
    if (!isatty(STDOUT_FILENO)) return Refuse(Refusal::NotATerminal);
    if (const char* term = std::getenv("TERM"); term == nullptr || *term == '\0') return Refuse(Refusal::NoTerm);
    if (tcgetattr(STDOUT_FILENO, &gShellModes) == 0) gModesFd = STDOUT_FILENO;
    NeedRoom();
    if (Refusal cause = DescriptionRefused(); cause != Refusal::None) return Refuse(cause);
    NeedRoom();
    errno = 0;
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        RestoreShellModes();
        if (errno == ENOMEM) throw std::bad_alloc();
        return Refuse(Refusal::UnknownTerm);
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
    // Only memory can be short here.
    NeedRoom();
    bool decoding = false;
    try {
        decoding = StartKeyDecoder(t.Decoder, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0, TerminalKeyStrings());
    } catch (const std::bad_alloc&) {
    }
    if (!decoding) {
        reset_shell_mode();
        throw std::bad_alloc();
    }
    t.Bright = BrightFor(HasString);
    MakeGlyphs(t);
    FollowSize(t);
    return {};
}

std::string RefusalMessage(const TerminalStart& start, const char* term) {
    std::string name = Printable(term != nullptr ? term : "");
    switch (start.Cause) {
        case Refusal::None: break;
        case Refusal::NotATerminal: return "prconfig: standard output is not a terminal.";
        case Refusal::NoTerm: return "prconfig: TERM is not set.";
        case Refusal::UnknownTerm: return "prconfig: TERM=" + name + " is not in the terminal database.";
        case Refusal::NoCursor: return "prconfig: TERM=" + name + " cannot place the cursor.";
        case Refusal::System: return std::string("prconfig: cannot set up the terminal: ") + std::strerror(start.Error) + ".";
    }
    return {};
}

void StopTerminal(Terminal& t) {
    // Not endwin(): it would switch to the alternate screen's partner and
    // take the last screen away. Leave the cursor at the bottom, as endwin
    // does, on a line of its own if that row shows text.
    std::uint32_t* last = &t.Shown[static_cast<std::size_t>(t.Lines - 1) * static_cast<std::size_t>(t.Columns)];
    // The notice speaks to a running program; the screen left behind is the
    // editor's alone.
    if (std::any_of(last, last + t.Columns, [](std::uint32_t key) { return key != Unknown && key & NoticeBit; })) {
        move(t.Lines - 1, 0);
        clrtoeol();
        std::fill(last, last + t.Columns, 0);
    }
    move(t.Lines - 1, 0);
    refresh();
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

void SayAfterStop(const Terminal& t, std::string_view line) {
    std::string printable;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t from = at;
        char32_t ch = t.Decoder.Utf8 ? NextUtf8(line, at) : static_cast<unsigned char>(line[at++]);
        bool control = ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F);
        if (control)
            printable += '?';
        else
            printable.append(line.substr(from, at - from));
    }
    // The terminal would wrap it at its width, a word or a name cut in two.
    std::string shown;
    auto width = static_cast<std::size_t>(std::max(t.Columns, 0));
    for (const std::string& part : BreakBetweenWords(printable, width, width, t.Decoder.Utf8)) shown += part + '\n';
    std::fputs(shown.c_str(), stdout);
    std::fflush(stdout);
}

void RestoreShellModes() {
    if (gModesFd >= 0) tcsetattr(gModesFd, TCSANOW, &gShellModes);
}

void SetCrashRescue(CrashRescue rescue) { gRescue = rescue; }

int PendingSignal() { return gSignal; }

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
    Viewport v = ViewportFor(t.Lines, t.Columns, s.Row, s.Column);
    // Only rows that changed since the last time are looked at cell by cell.
    bool sameView = t.SentValid && t.SentTop == v.TopRow && t.SentLeft == v.LeftColumn;
    for (int y = 0; y < t.Lines; ++y) {
        bool modelRow = y < v.RowsShown;
        auto row = static_cast<std::size_t>(v.TopRow - 1 + y);
        if (sameView && (!modelRow || std::memcmp(&s.Cells[row], &t.Sent.Cells[row], sizeof s.Cells[row]) == 0))
            continue;
        PresentRow(t, s, v, y);
        if (modelRow) t.Sent.Cells[row] = s.Cells[row];
    }
    t.SentTop = v.TopRow;
    t.SentLeft = v.LeftColumn;
    t.SentValid = true;
    int y = std::clamp(s.Row - v.TopRow, 0, std::max(v.RowsShown - 1, 0));
    int x = std::clamp(s.Column - v.LeftColumn, 0, std::max(v.ColumnsShown - 1, 0));
    move(y, x);
    refresh();
}

int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal) {
    // Keys already here are taken before the screen goes out: typed ahead
    // or pasted, they would otherwise cost one update each.
    if (t.Input.empty()) PresentScreen(t, s);
    int key = DecodeKey(t.Decoder, [&](Wait wait) { return NextInputByte(t, s, wait, failure, signal); });
    return failure || signal ? KeyNone : key;
}
