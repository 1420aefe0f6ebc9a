// Runs prconfig and the floor in a pseudo-terminal at 80 x 25 through the
// same scripted session, keeps each one's screen with libvterm, and reports
// output bytes against the changed-cell cost of the same screen changes,
// child CPU, system calls, start-up time and peak memory, side by side.
//
//   driver PRCONFIG FLOOR [--cycles N] [--rounds N] [--starts N]
//                         [--syscalls 0|1] [--trace N]
//
// --cycles: command cycles in a session (1000); --rounds: rounds of
// sessions (5), each prconfig then the floor with every answer sent at
// once, then both again typed, one key per write; --starts: extra starts
// of each for the start-up time (31); --syscalls 0: no strace pass;
// --trace: show the first N key groups' output bytes and screen changes.
//
// A key group (an answer, or one typed key) is taken once the screen shows
// where it leads (for prconfig the next prompt with the cursor after it
// once the answer is whole, for the floor the echo) and the child has read
// every key and waits in poll again; nothing is timed by sleeping.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace {

constexpr int Rows = 25;
constexpr int Columns = 80;
using Clock = std::chrono::steady_clock;

std::string gFolder;  // the session's folder, removed on every way out
void RemoveFolder(const std::string& folder);

// The children end by themselves: our exit closes the pty, which hangs them up.
[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "driver: %s\n", message.c_str());
    if (!gFolder.empty()) RemoveFolder(gFolder);
    std::exit(1);
}

// ---------------------------------------------------------------- screens

struct ScreenCell {
    std::uint32_t Glyph[VTERM_MAX_CHARS_PER_CELL] = {};
    bool Bright = false;
};

struct Snapshot {
    std::array<std::array<ScreenCell, Columns>, Rows> Cells{};
    int Row = 0;  // cursor, from 0
    int Column = 0;
};

bool Blank(const ScreenCell& c) { return c.Glyph[0] == 0 || (c.Glyph[0] == ' ' && c.Glyph[1] == 0); }

// A blank looks the same in either intensity.
bool Same(const ScreenCell& a, const ScreenCell& b) {
    if (Blank(a) || Blank(b)) return Blank(a) && Blank(b);
    return std::memcmp(a.Glyph, b.Glyph, sizeof a.Glyph) == 0 && a.Bright == b.Bright;
}

int Utf8Length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

int GlyphBytes(const ScreenCell& c) {
    if (Blank(c)) return 1;
    int n = 0;
    for (std::uint32_t cp : c.Glyph) {
        if (cp == 0) break;
        n += Utf8Length(cp);
    }
    return n;
}

std::string RowText(const Snapshot& s, int row) {
    std::string text;
    for (const ScreenCell& c : s.Cells[static_cast<std::size_t>(row)]) {
        std::uint32_t cp = Blank(c) ? ' ' : c.Glyph[0];
        text += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// ------------------------------------------------------- changed-cell cost
//
// What an ideal writer sends to turn one screen into the next: for each run
// of changed cells the cheapest cursor move to its start (none if the
// cursor is there), each cell's glyph in UTF-8 (a blank as one space), or
// 3 bytes (EL) to blank the rest of a row that ends blank; 4 bytes for each
// switch of intensity; and a last move if the cursor ends elsewhere. The
// writer's intensity carries over from one answer to the next.

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// CSI row ; col H, leaving out a 1 where the sequence allows it.
int CupLength(int row, int col) {
    return 2 + (row == 0 ? 0 : Digits(row + 1)) + (col == 0 ? 0 : 1 + Digits(col + 1)) + 1;
}

struct Writer {
    int Row = 0;
    int Column = 0;  // Columns: just wrote the last column, wrap pending
    bool Bright = false;
};

// The cheapest of CUP, CR, LFs, backspaces and CR LFs to (row, col).
int MoveCost(const Writer& w, int row, int col, bool toWriteGlyph) {
    if (w.Row == row && w.Column == col) return 0;
    // Writing a glyph with a wrap pending goes on at the next row for free.
    if (w.Column == Columns && toWriteGlyph && col == 0 && row == w.Row + 1 && w.Row + 1 < Rows) return 0;
    int from = std::min(w.Column, Columns - 1);
    int best = CupLength(row, col);
    if (row >= w.Row) {
        int down = row - w.Row;
        int across = col == from ? 0 : col == 0 ? 1 : col < from ? from - col : INT_MAX / 2;
        if (w.Column == Columns && col == from && down == 0) across = INT_MAX / 2;
        best = std::min(best, down + across);
    }
    return best;
}

struct CostState {
    Writer W;
    long Cost = 0;
};

void WriteCell(CostState& st, int row, int col, const ScreenCell& cell) {
    st.Cost += MoveCost(st.W, row, col, true);
    if (!Blank(cell) && cell.Bright != st.W.Bright) {
        st.Cost += 4;
        st.W.Bright = cell.Bright;
    }
    st.Cost += GlyphBytes(cell);
    st.W.Row = row;
    st.W.Column = col + 1;
}

void EraseRest(CostState& st, int row, int col) {
    st.Cost += MoveCost(st.W, row, col, false);
    st.Cost += 3;
    st.W.Row = row;
    st.W.Column = col;
}

// Writes one row's changed cells; with useErase, the changed cells in the
// row's blank tail go with one EL instead.
CostState RowCost(CostState st, const Snapshot& before, const Snapshot& after, int row, bool useErase) {
    const auto& b = before.Cells[static_cast<std::size_t>(row)];
    const auto& a = after.Cells[static_cast<std::size_t>(row)];
    int tail = Columns;
    while (tail > 0 && Blank(a[static_cast<std::size_t>(tail - 1)])) --tail;
    int limit = useErase ? tail : Columns;
    for (int c = 0; c < limit; ++c)
        if (!Same(b[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)]))
            WriteCell(st, row, c, a[static_cast<std::size_t>(c)]);
    if (useErase) {
        for (int c = tail; c < Columns; ++c) {
            if (!Same(b[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)])) {
                EraseRest(st, row, c);
                break;
            }
        }
    }
    return st;
}

long ChangedCellCost(const Snapshot& before, const Snapshot& after, bool& bright) {
    CostState st;
    st.W = {before.Row, before.Column, bright};
    for (int row = 0; row < Rows; ++row) {
        CostState plain = RowCost(st, before, after, row, false);
        CostState erased = RowCost(st, before, after, row, true);
        st = erased.Cost < plain.Cost ? erased : plain;
    }
    st.Cost += MoveCost(st.W, after.Row, after.Column, false);
    bright = st.W.Bright;
    return st.Cost;
}

// ---------------------------------------------------------------- session

// What the screen shows once the program has taken an answer: a row that
// starts with Text (row -1: any row) and the cursor right after it, or at
// CursorRow/CursorColumn when those are set.
struct Expect {
    std::string Text;
    int Row = -1;  // from 0
    int CursorRow = -1;
    int CursorColumn = -1;
    bool Any = false;  // any screen will do: a typed key in the middle of an answer
};

enum class Kind { StartUp, Command, Sequence, YesNo, AnyKey, Line, Quit };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::StartUp: return "start-up answers";
        case Kind::Command: return "command lines";
        case Kind::Sequence: return "sequence lines";
        case Kind::YesNo: return "y at a question";
        case Kind::AnyKey: return "key after a message";
        case Kind::Line: return "/DISP, <DESC>, save lines";
        case Kind::Quit: return "quit";
    }
    return "?";
}

struct Answer {
    std::string Keys;
    Expect Prompt;  // for prconfig
    Kind What;
};

constexpr const char* CommandPrompt = "Please enter code to change (Normal Character or <###> form):";

Expect At(std::string text, int row) { return {std::move(text), row - 1}; }

std::vector<Answer> MakeSession(int cycles, const std::string& driverFile) {
    std::vector<Answer> s;
    s.push_back({"y", At("Please enter the name of the driver file:", 3), Kind::StartUp});
    // A new file: the load fails and says so; a key passes the message.
    s.push_back({driverFile + "\r", {"Press any key to continue:"}, Kind::StartUp});
    s.push_back({" ", At(CommandPrompt, 23), Kind::StartUp});

    static const char* const codes[] = {"A", "B", "<27>", "z", "<200>", "C", "7", "<1>", "m", "<255>", "Q", "<128>"};
    static const char* const starts[] = {"<0>", "B", "<100>", "a", "<27>"};
    static const char* const refused[] = {"AB", "<999>", ""};
    int entry = 0;
    for (int n = 0; n < cycles; ++n) {
        int slot = n % 10;
        std::string num = std::to_string(n);
        if (slot == 2) {
            s.push_back({std::string(refused[(n / 10) % 3]) + "\r", {"Press any key to continue:", 23, 24, 0},
                         Kind::Command});
            s.push_back({" ", At(CommandPrompt, 23), Kind::AnyKey});
        } else if (slot == 4) {
            s.push_back({"/DISP\r", At("Please enter starting point for display:", 24), Kind::Command});
            s.push_back({std::string(starts[(n / 10) % 5]) + "\r", At(CommandPrompt, 23), Kind::Line});
        } else if (slot == 6) {
            s.push_back({"<DESC>\r", At("New:", 22), Kind::Command});
            s.push_back({"Bench printer, pass " + num + "\r", At("Is this acceptable (Y/N)?", 23), Kind::Line});
            s.push_back({"y", At(CommandPrompt, 23), Kind::YesNo});
        } else if (slot == 9) {
            s.push_back({"/SAVE\r", At("Please enter filename (or just RETURN for " + driverFile + "):", 24),
                         Kind::Command});
            s.push_back({"\r", At(CommandPrompt, 23), Kind::Line});
        } else {
            const char* code = codes[entry++ % 12];
            s.push_back({std::string(code) + "\r", At("Begin:", 22), Kind::Command});
            s.push_back({"<27>(s" + std::to_string(n % 97) + "H<27>&l" + std::to_string(n % 7) + "O\r",
                         At("Is that acceptable (Y/N)?", 23), Kind::Sequence});
            s.push_back({"y", At("End:", 22), Kind::YesNo});
            s.push_back({"<27>(s0H<13><10>" + std::to_string(n % 13) + "\r", At("Is this acceptable (Y/N)?", 23),
                         Kind::Sequence});
            s.push_back({"y", At(CommandPrompt, 23), Kind::YesNo});
        }
    }
    s.push_back({"/QUIT\r", At("Are you sure you wish to quit (Y/N)?", 24), Kind::Quit});
    s.push_back({"y", {}, Kind::Quit});
    return s;
}

// The floor echoes each key: a character where the cursor is, Enter back
// to the first column. Its screen after an answer is known from the keys.
struct FloorEcho {
    std::string Line = std::string(Columns, ' ');
    int Column = 0;
    void Take(const std::string& keys) {
        for (char k : keys) {
            if (k == '\r') {
                Column = 0;
            } else if (Column < Columns) {
                Line[static_cast<std::size_t>(Column++)] = k;
            }
        }
    }
    Expect Now() const {
        std::string text = Line;
        text.erase(text.find_last_not_of(' ') + 1);
        return {text, 2, 2, Column};
    }
};

// ---------------------------------------------------------------- children

struct Child {
    pid_t Pid = -1;
    int Master = -1;
    int SlaveProbe = -1;  // the slave, held only to ask how much input waits
    int SyscallFd = -1;
    int IoFd = -1;
    long long Sent = 0;  // what IoFd's count of bytes read reaches once every key sent is taken
    VTerm* Vt = nullptr;
    VTermScreen* Screen = nullptr;
    VTermState* State = nullptr;
    long Bytes = 0;
    std::string* Capture = nullptr;  // --trace: what the child wrote
    Clock::time_point Forked;
    double StartUpSeconds = -1;
    bool Exited = false;
    int Status = 0;
    rusage Usage{};
};

void DiscardOutput(const char*, size_t, void*) {}

// traceable: strace, no ancestor of the child, may attach to it later.
Child Launch(const std::string& program, const std::string& folder, bool traceable = false) {
    Child c;
    winsize ws{};
    ws.ws_row = Rows;
    ws.ws_col = Columns;
    c.Forked = Clock::now();
    c.Pid = forkpty(&c.Master, nullptr, nullptr, &ws);
    if (c.Pid < 0) Die(std::string("forkpty: ") + std::strerror(errno));
    if (c.Pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (traceable) prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // where Yama asks for it; else a no-op
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(c.Master, F_SETFL, fcntl(c.Master, F_GETFL) | O_NONBLOCK);
    fcntl(c.Master, F_SETFD, FD_CLOEXEC);
    c.SlaveProbe = open(ptsname(c.Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (c.SlaveProbe < 0) Die(std::string("open slave: ") + std::strerror(errno));
    c.SyscallFd = open(("/proc/" + std::to_string(c.Pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    c.IoFd = open(("/proc/" + std::to_string(c.Pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC);
    c.Vt = vterm_new(Rows, Columns);
    vterm_set_utf8(c.Vt, 1);
    vterm_output_set_callback(c.Vt, DiscardOutput, nullptr);
    c.Screen = vterm_obtain_screen(c.Vt);
    c.State = vterm_obtain_state(c.Vt);
    vterm_screen_reset(c.Screen, 1);
    return c;
}

Snapshot Snap(const Child& c) {
    Snapshot s;
    for (int r = 0; r < Rows; ++r) {
        for (int col = 0; col < Columns; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(c.Screen, VTermPos{r, col}, &cell);
            ScreenCell& out = s.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
            std::memcpy(out.Glyph, cell.chars, sizeof out.Glyph);
            out.Bright = cell.attrs.bold;
        }
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(c.State, &pos);
    s.Row = pos.row;
    s.Column = pos.col;
    return s;
}

bool Matches(const Child& c, const Expect& e) {
    if (e.Any) return true;
    VTermPos pos{};
    vterm_state_get_cursorpos(c.State, &pos);
    Snapshot s = Snap(c);
    for (int r = 0; r < Rows; ++r) {
        if (e.Row >= 0 && r != e.Row) continue;
        if (RowText(s, r).compare(0, e.Text.size(), e.Text) != 0) continue;
        if (e.Text.empty() && !RowText(s, r).empty()) continue;
        // Text that fills the last column leaves the cursor on the next row.
        int length = static_cast<int>(e.Text.size());
        int wantRow = e.CursorRow >= 0 ? e.CursorRow : r + length / Columns;
        int wantCol = e.CursorColumn >= 0 ? e.CursorColumn : length % Columns;
        if (pos.row == wantRow && pos.col == wantCol) return true;
    }
    return false;
}

// Reads what the child has written so far; false once the pty is gone.
bool Drain(Child& c, bool& any) {
    any = false;
    for (;;) {
        char buf[65536];
        ssize_t n = read(c.Master, buf, sizeof buf);
        if (n > 0) {
            if (c.StartUpSeconds < 0)
                c.StartUpSeconds = std::chrono::duration<double>(Clock::now() - c.Forked).count();
            c.Bytes += n;
            if (c.Capture) c.Capture->append(buf, static_cast<std::size_t>(n));
            vterm_input_write(c.Vt, buf, static_cast<size_t>(n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // EIO: no process holds the slave
    }
}

// Bytes the child has read, from any file: at least those of its input.
long long BytesRead(const Child& c) {
    char buf[512];
    ssize_t n = c.IoFd < 0 ? -1 : pread(c.IoFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    buf[n] = 0;
    const char* at = std::strstr(buf, "rchar:");
    return at ? std::atoll(at + 6) : -1;
}

// The child has taken every key sent and waits in poll (or read) for more:
// all it will write for the answer is written. Keys written to the master
// reach the slave a little later, so an empty input queue alone proves
// nothing: the child must also have read as many bytes as were sent.
bool Idle(const Child& c) {
    int waiting = 0;
    if (ioctl(c.SlaveProbe, FIONREAD, &waiting) != 0 || waiting != 0) return false;
    long long read = BytesRead(c);
    if (read >= 0 && read < c.Sent) return false;
    if (c.SyscallFd < 0) return true;
    char buf[256];
    ssize_t n = pread(c.SyscallFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    buf[n] = 0;
    char* end = nullptr;
    long number = std::strtol(buf, &end, 10);
    if (end == buf) return false;  // "running"
    unsigned long long args[3] = {};
    for (auto& a : args) a = std::strtoull(end, &end, 16);
    switch (number) {
        case 7: return static_cast<int>(args[2]) < 0;   // poll without a timeout
        case 271: return args[2] == 0;                   // ppoll without a timeout
        case 0: return args[0] == 0;                     // read of standard input
        default: return false;
    }
}

void ShowScreen(const Child& c) {
    Snapshot s = Snap(c);
    for (int r = 0; r < Rows; ++r) std::fprintf(stderr, "%2d|%s\n", r + 1, RowText(s, r).c_str());
    std::fprintf(stderr, "cursor row %d column %d\n", s.Row + 1, s.Column + 1);
}

// Waits until the screen shows what the answer leads to and the child waits
// for the next key. Polls briefly only while the child is still busy.
void Settle(Child& c, const Expect& e, const std::string& who) {
    Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    bool any = false;
    for (;;) {
        bool open = Drain(c, any);
        if (!open) {
            ShowScreen(c);
            Die(who + " went away while waiting for \"" + e.Text + "\"");
        }
        bool matched = Matches(c, e);
        if (matched && Idle(c)) {
            Drain(c, any);
            if (!any) return;
            continue;
        }
        int status = 0;
        if (waitpid(c.Pid, &status, WNOHANG) == c.Pid) {
            ShowScreen(c);
            Die(who + " ended (status " + std::to_string(status) + ") while waiting for \"" + e.Text + "\"");
        }
        if (Clock::now() > limit) {
            ShowScreen(c);
            Die(who + ": no \"" + e.Text + "\" at the expected place");
        }
        // Once the screen is right only the child's way back to poll is
        // awaited, far shorter than a millisecond.
        pollfd fd{c.Master, POLLIN, 0};
        timespec wait{0, matched ? 20'000 : 1'000'000};
        ppoll(&fd, 1, &wait, nullptr);
    }
}

void Send(Child& c, const std::string& keys) {
    // What the child has read up to now, and then the keys on top.
    long long read = BytesRead(c);
    if (read < 0) Die("cannot read /proc/PID/io of the child");
    if (read > c.Sent) c.Sent = read;
    // One write: the line discipline hands it to the child whole.
    ssize_t n = write(c.Master, keys.data(), keys.size());
    if (n != static_cast<ssize_t>(keys.size())) Die("short write to the pty");
    c.Sent += n;
}

// Ends the session: lets a child that is ending finish its output, then
// ends input, which ends the floor, and collects the child's usage.
void Reap(Child& c) {
    Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (c.Master >= 0 && !c.Exited && Clock::now() < limit) {
        bool any = false;
        bool open = Drain(c, any);
        int status = 0;
        if (wait4(c.Pid, &status, WNOHANG, &c.Usage) == c.Pid) {
            c.Exited = true;
            c.Status = status;
            Drain(c, any);
            break;
        }
        if (!open || Idle(c)) break;  // waiting for input that will not come
        pollfd fd{c.Master, POLLIN, 0};
        poll(&fd, 1, 1);
    }
    if (c.SlaveProbe >= 0) close(c.SlaveProbe);
    if (c.SyscallFd >= 0) close(c.SyscallFd);
    if (c.IoFd >= 0) close(c.IoFd);
    if (c.Master >= 0) close(c.Master);
    c.SlaveProbe = c.SyscallFd = c.IoFd = c.Master = -1;
    for (int i = 0; i < 5000 && !c.Exited; ++i) {
        int status = 0;
        if (wait4(c.Pid, &status, WNOHANG, &c.Usage) == c.Pid) {
            c.Exited = true;
            c.Status = status;
        } else {
            usleep(1000);
        }
    }
    if (!c.Exited) {
        kill(c.Pid, SIGKILL);
        wait4(c.Pid, &c.Status, 0, &c.Usage);
        c.Exited = true;
    }
}

void Forget(Child& c) {
    if (c.Vt) vterm_free(c.Vt);
    c.Vt = nullptr;
}

// ---------------------------------------------------------------- system calls

// strace -c attached to a child for its command cycles alone. It slows the
// child down, so it runs in sessions of its own that are never timed.
struct Tracer {
    pid_t Pid = -1;
    std::string Summary;  // strace's table, in the session's folder
};

pid_t TracerOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return 0;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(f);
    return static_cast<pid_t>(tracer);
}

// False when strace is missing or may not trace here.
bool Attach(Tracer& t, pid_t child, const std::string& folder) {
    t.Summary = folder + "/strace.txt";
    std::string target = std::to_string(child);
    t.Pid = fork();
    if (t.Pid < 0) Die(std::string("fork: ") + std::strerror(errno));
    if (t.Pid == 0) {
        execlp("strace", "strace", "-f", "-qq", "-c", "-U", "calls,name", "-o", t.Summary.c_str(), "-p",
               target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit) {
        if (TracerOf(child) == t.Pid) return true;
        int status = 0;
        if (waitpid(t.Pid, &status, WNOHANG) == t.Pid) break;
        usleep(1000);
    }
    if (kill(t.Pid, SIGKILL) == 0) waitpid(t.Pid, nullptr, 0);
    t.Pid = -1;
    return false;
}

// Detaches strace and reads its counts, by system call.
std::map<std::string, long> Detach(Tracer& t) {
    kill(t.Pid, SIGINT);
    waitpid(t.Pid, nullptr, 0);
    t.Pid = -1;
    std::map<std::string, long> calls;
    FILE* f = std::fopen(t.Summary.c_str(), "r");
    if (f == nullptr) Die("strace left no summary");
    char line[256];
    char name[128];
    long n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "%ld %127s", &n, name) == 2 && std::strcmp(name, "total") != 0) calls[name] = n;
    std::fclose(f);
    unlink(t.Summary.c_str());
    return calls;
}

// ---------------------------------------------------------------- runs

// How the keys go: each answer in one write, or one key per write with
// the screen settled after each, as a person types.
enum class Mix { AtOnce, Typed };

struct KindTotals {
    long Bytes = 0;
    long Cost = 0;
    int Answers = 0;
};

struct SessionResult {
    long Bytes = 0;         // the whole session
    long Cost = 0;
    long CycleBytes = 0;    // the command cycles alone
    long CycleCost = 0;
    long Groups = 0;        // writes of keys in the command cycles
    long Keys = 0;
    double CpuSeconds = 0;
    double UserSeconds = 0;
    double SystemSeconds = 0;
    double StartUpSeconds = 0;
    long MaxRssKiB = 0;
    long PrivateKiB = 0;    // just before the quit
    std::map<Kind, KindTotals> ByKind;
    bool Traced = false;
    std::map<std::string, long> Syscalls;  // in the command cycles, when Traced
};

// The memory a process holds alone: a shared library's pages are shared by
// every program that uses it, so they are not this program's cost.
long OwnMemoryKiB(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (!f) return 0;
    long total = 0, kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Private_Clean: %ld kB", &kib) == 1 || std::sscanf(line, "Private_Dirty: %ld kB", &kib) == 1)
            total += kib;
    std::fclose(f);
    return total;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int gTrace = 0;  // key groups to show in full

std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch == 27) out += "\\e";
        else if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n";
        else if (ch < 32 || ch == 127) out += "^" + std::string(1, static_cast<char>(ch ^ 64));
        else out += static_cast<char>(ch);
    }
    return out;
}

void ShowGroup(const std::string& who, long group, const std::string& keys, long bytes, long cost,
               const std::string& captured, const Snapshot& before, const Snapshot& after) {
    std::printf("%s key group %ld \"%s\": %ld bytes, cost %ld\n  %s\n", who.c_str(), group, Escaped(keys).c_str(),
                bytes, cost, Escaped(captured).c_str());
    for (int row = 0; row < Rows; ++row) {
        std::string was = RowText(before, row), now = RowText(after, row);
        if (was != now) std::printf("  row %d: [%s] -> [%s]\n", row + 1, was.c_str(), now.c_str());
    }
    std::printf("  cursor row %d column %d -> row %d column %d\n", before.Row + 1, before.Column + 1, after.Row + 1,
                after.Column + 1);
}

SessionResult RunSession(const std::string& program, bool isFloor, Mix mix, bool countSyscalls,
                         const std::vector<Answer>& session, const std::string& folder) {
    SessionResult r;
    Child c = Launch(program, folder, countSyscalls);
    std::string captured;
    if (gTrace > 0) c.Capture = &captured;
    const std::string who = isFloor ? "floor" : "prconfig";
    FloorEcho echo;
    Expect first = isFloor ? echo.Now() : At("Do you wish to use an existing driver(Y/N)?", 3);
    Settle(c, first, who);
    captured.clear();
    bool bright = false;
    Snapshot before = Snap(c);
    {
        Snapshot empty;
        r.Cost += ChangedCellCost(empty, before, bright);
    }
    Tracer tracer;
    bool triedTracing = false;
    long shown = 0;
    for (std::size_t i = 0; i < session.size(); ++i) {
        const Answer& a = session[i];
        bool cycle = a.What != Kind::StartUp && a.What != Kind::Quit;
        if (countSyscalls && cycle && !triedTracing) {
            triedTracing = true;
            Attach(tracer, c.Pid, folder);
        }
        if (!cycle && tracer.Pid >= 0) {
            r.Syscalls = Detach(tracer);
            r.Traced = true;
        }
        std::size_t groups = mix == Mix::AtOnce ? 1 : a.Keys.size();
        for (std::size_t g = 0; g < groups; ++g) {
            std::string keys = mix == Mix::AtOnce ? a.Keys : a.Keys.substr(g, 1);
            bool whole = g + 1 == groups;  // the answer is complete
            long bytesBefore = c.Bytes;
            if (whole && i + 1 == session.size()) r.PrivateKiB = OwnMemoryKiB(c.Pid);  // an ended process holds none
            Send(c, keys);
            r.Keys += static_cast<long>(keys.size());
            if (whole && i + 1 == session.size() && !isFloor) {
                Reap(c);  // the confirmed quit ends prconfig
            } else {
                echo.Take(keys);
                Expect typing;
                typing.Any = true;
                Settle(c, isFloor ? echo.Now() : whole ? a.Prompt : typing, who);
            }
            Snapshot after = Snap(c);
            long cost = ChangedCellCost(before, after, bright);
            long bytes = c.Bytes - bytesBefore;
            r.Cost += cost;
            if (cycle) {
                r.CycleBytes += bytes;
                r.CycleCost += cost;
                ++r.Groups;
            }
            if (shown < gTrace) ShowGroup(who, shown, keys, bytes, cost, captured, before, after);
            ++shown;
            captured.clear();
            KindTotals& k = r.ByKind[a.What];
            k.Bytes += bytes;
            k.Cost += cost;
            if (whole) ++k.Answers;
            before = after;
        }
    }
    if (!c.Exited) Reap(c);
    r.Bytes = c.Bytes;
    r.UserSeconds = Seconds(c.Usage.ru_utime);
    r.SystemSeconds = Seconds(c.Usage.ru_stime);
    r.CpuSeconds = r.UserSeconds + r.SystemSeconds;
    r.MaxRssKiB = c.Usage.ru_maxrss;
    r.StartUpSeconds = c.StartUpSeconds;
    Forget(c);
    if (!isFloor && !(WIFEXITED(c.Status) && WEXITSTATUS(c.Status) == 0)) {
        ShowScreen(c);
        Die("prconfig did not end with status 0 after the confirmed quit (wait status " +
            std::to_string(c.Status) + ")");
    }
    return r;
}

struct StartResult {
    double Seconds;
    long MaxRssKiB;
};

// One more start: fork to first output, then input ends.
StartResult TimeStart(const std::string& program, bool isFloor, const std::string& folder) {
    Child c = Launch(program, folder);
    FloorEcho echo;
    Settle(c, isFloor ? echo.Now() : At("Do you wish to use an existing driver(Y/N)?", 3),
           isFloor ? "floor" : "prconfig");
    double s = c.StartUpSeconds;
    close(c.SlaveProbe);
    c.SlaveProbe = -1;
    close(c.Master);
    c.Master = -1;
    Reap(c);
    Forget(c);
    return {s, c.Usage.ru_maxrss};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string MakeFolder() {
    char templ[] = "/tmp/prconfig-bench.XXXXXX";
    if (mkdtemp(templ) == nullptr) Die(std::string("mkdtemp: ") + std::strerror(errno));
    return templ;
}

void RemoveFolder(const std::string& folder) {
    // Only what the runs leave: the saved files, any copies beside them,
    // strace's summary.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
}

// Each session's saves must have left a whole record: a save that quietly
// failed would make that side's figures look cheap.
void CheckSaved(const std::string& file, const std::string& who) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || st.st_size != 21740)
        Die("the " + who + " session's saves left no 21,740-byte file " + file);
    unlink(file.c_str());
}

const char* Verdict(bool pass) { return pass ? "pass" : "MISS"; }

const char* const Who[2] = {"prconfig", "floor"};

// One mix's figures for one program.
struct Figures {
    const SessionResult* First = nullptr;  // output is the same in every round
    double Cpu = 0;                        // medians over the rounds
    double User = 0;
    double System = 0;
    double Rss = 0;
    double Private = 0;
};

Figures Summarize(const std::vector<SessionResult>& runs) {
    std::vector<double> cpu, user, system;
    Figures f;
    f.First = &runs[0];
    for (const SessionResult& r : runs) {
        cpu.push_back(r.CpuSeconds);
        user.push_back(r.UserSeconds);
        system.push_back(r.SystemSeconds);
        f.Rss = std::max(f.Rss, static_cast<double>(r.MaxRssKiB));
        f.Private = std::max(f.Private, static_cast<double>(r.PrivateKiB));
        if (r.Bytes != runs[0].Bytes || r.Cost != runs[0].Cost)
            std::fprintf(stderr, "note: output differed between sessions (%ld vs %ld bytes)\n", r.Bytes,
                         runs[0].Bytes);
    }
    f.Cpu = Median(cpu);
    f.User = Median(user);
    f.System = Median(system);
    return f;
}

double Ratio(long a, long b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

void Row(const char* name, double prconfig, double floor, const char* format) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, prconfig);
    std::snprintf(b, sizeof b, format, floor);
    std::printf("%-34s %14s %14s\n", name, a, b);
}

void ReportMix(const char* title, int cycles, const std::vector<SessionResult> (&runs)[2]) {
    Figures f[2] = {Summarize(runs[0]), Summarize(runs[1])};
    const SessionResult& pr = *f[0].First;
    const SessionResult& fl = *f[1].First;
    std::printf("\n%s: %ld key groups in the command cycles (%.2f per cycle)\n", title, pr.Groups,
                static_cast<double>(pr.Groups) / cycles);
    std::printf("%-34s %14s %14s   %-20s %s\n", "", "prconfig", "floor", "target", "prconfig");
    Row("output bytes / cycle", static_cast<double>(pr.CycleBytes) / cycles,
        static_cast<double>(fl.CycleBytes) / cycles, "%.1f");
    Row("changed-cell cost / cycle", static_cast<double>(pr.CycleCost) / cycles,
        static_cast<double>(fl.CycleCost) / cycles, "%.1f");
    double ratio = Ratio(pr.CycleBytes, pr.CycleCost);
    double sessionRatio = Ratio(pr.Bytes, pr.Cost);
    std::printf("%-34s %14.3f %14.3f   %-20s %s\n", "bytes / cost, command cycles", ratio,
                Ratio(fl.CycleBytes, fl.CycleCost), "<= 1.5", Verdict(ratio <= 1.5));
    std::printf("%-34s %14.3f %14.3f   %-20s %s\n", "bytes / cost, whole session", sessionRatio,
                Ratio(fl.Bytes, fl.Cost), "<= 1.5", Verdict(sessionRatio <= 1.5));
    // Each round's prconfig and floor ran back to back, so their ratio
    // holds up better against the machine's load than two medians do.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs[0].size(); ++i) ratios.push_back(runs[0][i].CpuSeconds / runs[1][i].CpuSeconds);
    double cpuRatio = Median(ratios);
    std::printf("%-34s %14.1f %14.1f   %-20s %s (%.2fx; rounds %.2fx to %.2fx)\n", "CPU / cycle (us, user+sys)",
                f[0].Cpu / cycles * 1e6, f[1].Cpu / cycles * 1e6, "<= 1.25x floor", Verdict(cpuRatio <= 1.25),
                cpuRatio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    Row("  of it user, sampled (us)", f[0].User / cycles * 1e6, f[1].User / cycles * 1e6, "%.1f");
    Row("  of it system, sampled (us)", f[0].System / cycles * 1e6, f[1].System / cycles * 1e6, "%.1f");
    Row("CPU / key group (us)", f[0].Cpu / static_cast<double>(pr.Groups) * 1e6,
        f[1].Cpu / static_cast<double>(fl.Groups) * 1e6, "%.2f");
    Row("CPU, whole session (s)", f[0].Cpu, f[1].Cpu, "%.3f");
    Row("private memory at the quit (KiB)", f[0].Private, f[1].Private, "%.0f");
    Row("peak RSS (KiB)", f[0].Rss, f[1].Rss, "%.0f");
    for (int p = 0; p < 2; ++p) {
        std::printf("%s CPU of each round, user + sys (s):", p ? "  floor   " : "  prconfig");
        for (const SessionResult& r : runs[p]) std::printf("  %.3f + %.3f", r.UserSeconds, r.SystemSeconds);
        std::printf("\n");
    }
}

void ReportKinds(const char* title, const std::vector<SessionResult> (&runs)[2]) {
    for (int p = 0; p < 2; ++p) {
        std::printf("\n%s, %s, by kind of answer (whole session):\n", Who[p], title);
        std::printf("  %-28s %8s %12s %12s %8s\n", "answer", "count", "bytes", "cost", "ratio");
        for (const auto& [kind, t] : runs[p][0].ByKind)
            std::printf("  %-28s %8d %12ld %12ld %8.2f\n", KindName(kind), t.Answers, t.Bytes, t.Cost,
                        Ratio(t.Bytes, t.Cost));
    }
}

// traced[mix][program]: the calls of each kind per key group, the busiest
// first; those too rare to show at three decimals are left out.
void ReportSyscalls(const SessionResult (&traced)[2][2]) {
    std::map<std::string, long> all;
    for (const auto& mix : traced)
        for (const SessionResult& r : mix)
            for (const auto& [name, n] : r.Syscalls) all[name] += n;
    std::vector<std::pair<long, std::string>> order;
    for (const auto& [name, n] : all) order.push_back({-n, name});
    std::sort(order.begin(), order.end());
    order.push_back({0, "all"});
    std::printf("\nSystem calls per key group in the command cycles (strace -c -f attached for them alone):\n");
    std::printf("  %-20s %12s %12s %12s %12s\n", "", "at once:", "", "typed:", "");
    std::printf("  %-20s %12s %12s %12s %12s\n", "", Who[0], Who[1], Who[0], Who[1]);
    for (const auto& entry : order) {
        const std::string& name = entry.second;
        double rate[4];
        double most = 0;
        int column = 0;
        for (const auto& mix : traced) {
            for (const SessionResult& r : mix) {
                long n = 0;
                for (const auto& [call, count] : r.Syscalls)
                    if (call == name || name == "all") n += count;
                rate[column] = static_cast<double>(n) / static_cast<double>(r.Groups);
                most = std::max(most, rate[column++]);
            }
        }
        if (most < 0.0005) continue;
        std::printf("  %-20s %12.3f %12.3f %12.3f %12.3f\n", name.c_str(), rate[0], rate[1], rate[2], rate[3]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PRCONFIG FLOOR [--cycles N] [--rounds N] [--starts N] [--syscalls 0|1] "
                     "[--trace N]\n",
                     argv[0]);
        return 2;
    }
    std::string programs[2] = {argv[1], argv[2]};
    int cycles = 1000;
    int rounds = 5;
    int starts = 31;
    bool countSyscalls = true;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (opt == "--cycles") cycles = std::max(10, value);
        else if (opt == "--rounds") rounds = std::max(1, value);
        else if (opt == "--starts") starts = std::max(1, value);
        else if (opt == "--syscalls") countSyscalls = value != 0;
        else if (opt == "--trace") gTrace = value;
        else Die("unknown option " + opt);
    }
    for (std::string& p : programs) {
        char real[PATH_MAX];
        if (access(p.c_str(), X_OK) != 0 || realpath(p.c_str(), real) == nullptr)
            Die(p + " is not an executable");
        p = real;  // the children start in the session's folder
    }
    signal(SIGPIPE, SIG_IGN);

    std::string folder = MakeFolder();
    gFolder = folder;
    // prconfig saves to the name it starts with; the floor to a name of its own.
    const std::string saved[2] = {folder + "/bench.prd", folder + "/floor.prd"};
    std::vector<Answer> session = MakeSession(cycles, saved[0]);
    auto run = [&](int p, Mix mix, bool traced) {
        unlink(saved[p].c_str());  // prconfig starts on a new file every time
        SessionResult r = RunSession(programs[p], p == 1, mix, traced, session, folder);
        CheckSaved(saved[p], Who[p]);
        return r;
    };

    // The two alternate session by session, so that the load of a shared
    // machine falls on both alike.
    std::vector<SessionResult> runs[2][2];  // [mix][program]
    for (int round = 0; round < rounds; ++round)
        for (Mix mix : {Mix::AtOnce, Mix::Typed})
            for (int p = 0; p < 2; ++p) runs[static_cast<int>(mix)][p].push_back(run(p, mix, false));
    std::vector<double> startTimes[2];
    double startRss[2] = {0, 0};
    for (int s = 0; s < starts; ++s) {
        for (int p = 0; p < 2; ++p) {
            StartResult r = TimeStart(programs[p], p == 1, folder);
            startTimes[p].push_back(r.Seconds);
            startRss[p] = std::max(startRss[p], static_cast<double>(r.MaxRssKiB));
        }
    }
    SessionResult traced[2][2];
    bool tracedAll = countSyscalls;
    for (Mix mix : {Mix::AtOnce, Mix::Typed})
        for (int p = 0; p < 2 && tracedAll; ++p) {
            traced[static_cast<int>(mix)][p] = run(p, mix, true);
            tracedAll = traced[static_cast<int>(mix)][p].Traced;
        }
    RemoveFolder(folder);
    gFolder.clear();

    const SessionResult& pr = runs[0][0][0];
    std::printf("Session: %d command cycles (%zu answers, %ld keys), 80 x 25, TERM=xterm-256color, LC_ALL=C.UTF-8\n",
                cycles, session.size(), pr.Keys);
    std::printf("%d rounds, each: prconfig, the floor, answers at once; prconfig, the floor, typed.\n", rounds);
    std::printf("CPU figures are medians over the rounds; the CPU ratio is the median of the rounds' ratios.\n");
    ReportMix("Answers at once (one write per answer)", cycles, runs[0]);
    ReportMix("Typed (one write per key, the screen settled after each)", cycles, runs[1]);

    double start[2] = {Median(startTimes[0]), Median(startTimes[1])};
    double startRatio = start[0] / start[1];
    double rss[2], own[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        rss[p] = startRss[p];
        for (const auto& mix : runs)
            for (const SessionResult& r : mix[p]) {
                rss[p] = std::max(rss[p], static_cast<double>(r.MaxRssKiB));
                own[p] = std::max(own[p], static_cast<double>(r.PrivateKiB));
            }
    }
    std::printf("\nBoth mixes, and %d extra starts of each:\n", starts);
    std::printf("%-34s %14.3f %14.3f   %-20s %s (%.2fx)\n", "start-up, fork to first byte (ms)", start[0] * 1e3,
                start[1] * 1e3, "<= 1.5x floor", Verdict(startRatio <= 1.5), startRatio);
    std::printf("%-34s %14.0f %14.0f   %-20s %s (%+.0f KiB)\n", "private memory at the quit (KiB)", own[0],
                own[1], "<= floor + 1024 KiB", Verdict(own[0] <= own[1] + 1024), own[0] - own[1]);
    std::printf("%-34s %14.0f %14.0f\n", "peak RSS (KiB)", rss[0], rss[1]);

    if (tracedAll) ReportSyscalls(traced);
    else if (countSyscalls) std::printf("\nSystem calls not counted: strace is missing or may not trace here.\n");
    ReportKinds("answers at once", runs[0]);
    ReportKinds("typed", runs[1]);
    return 0;
}
