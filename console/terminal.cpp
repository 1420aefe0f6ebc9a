#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/line_breaks.h"
#include "console/signals.h"
#include "console/terminal_output.h"
#include "console/utf8.h"

namespace {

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
// ends as out of memory. A full heap grows by mappings of 1 MiB, so a probe
// of just that much still let ncurses crash now and then.
void NeedRoom() {
    constexpr std::size_t Room = 2 << 20;
    auto* probe = static_cast<volatile char*>(std::malloc(Room));
    if (probe == nullptr) throw std::bad_alloc();
    probe[0] = 0;
    std::free(const_cast<char*>(probe));
}

// The screen's bytes reach the terminal as they are written: with output
// processing on, the line discipline looks at each one on its way out, and
// what a shell left set (capitals for small letters, a return sent as a
// line feed) would change the screen. Kept as the program's modes, so that
// a resume sets it again.
void RawOutput() {
    termios modes{};
    if (tcgetattr(STDOUT_FILENO, &modes) != 0) return;
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(STDOUT_FILENO, TCSADRAIN, &modes) == 0) def_prog_mode();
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
        // Found, and still refused: a printing terminal, which has no cursor to place.
        return found == 1 ? Refusal::NoCursor : Refusal::UnknownTerm;
    }
    bool placed = HasString("cup");
    del_curterm(cur_term);
    return placed ? Refusal::None : Refusal::NoCursor;
}

}  // namespace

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
    // Ours first, so that ncurses installs none of its own.
    if (!StartSignals()) return Refuse(Refusal::System, errno);
    if (!isatty(STDOUT_FILENO)) return Refuse(Refusal::NotATerminal);
    if (const char* term = std::getenv("TERM"); term == nullptr || *term == '\0') return Refuse(Refusal::NoTerm);
    KeepShellModes(STDOUT_FILENO);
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
    RawOutput();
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
    bool text = LeaveLastScreen(t);
    reset_shell_mode();
    if (text) {
        std::fputs("\r\n", stdout);
        std::fflush(stdout);
    }
}

void SayAfterStop(const Terminal& t, std::string_view line) {
    std::string printable = ControlsAsQuestionMarks(line, t.Decoder.Utf8);
    // The terminal would wrap it at its width, a word or a name cut in two.
    std::string shown;
    auto width = static_cast<std::size_t>(std::max(t.Columns, 0));
    for (const std::string& part : BreakBetweenWords(printable, width, width, t.Decoder.Utf8)) shown += part + '\n';
    std::fputs(shown.c_str(), stdout);
    std::fflush(stdout);
}

// Stopped from outside (Ctrl-Z is a key here): done here rather than by
// ncurses, which would come back on the alternate screen.
void SuspendTerminal(Terminal& t) {
    LeaveCursorAtBottom(t);
    reset_shell_mode();
    StopProcess();
}

// Continued after a stop of any kind: the shell may have changed the
// terminal's modes and screen meanwhile.
void ResumeTerminal(Terminal& t) {
    reset_prog_mode();
    if (const char* keypadOn = tigetstr("smkx"); keypadOn != nullptr && keypadOn != reinterpret_cast<char*>(-1)) {
        tputs(keypadOn, 1, putchar);
        std::fflush(stdout);
    }
    FollowSize(t);
}
