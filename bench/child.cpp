// Child process control: forkpty, the screen read back through libvterm,
// and knowing from /proc when the child has taken every key and waits.
//
// A key group (an answer, or one typed key) is taken once the screen shows
// where it leads and the child has read every key and waits in poll again;
// nothing is timed by sleeping.
#include "bench/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/folder.h"

namespace {

void DiscardOutput(const char*, size_t, void*) {}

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

}  // namespace

namespace {
int gChildCpu = -1;
std::chrono::microseconds gKeyGap{0};
}

bool PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

void PinChildrenTo(int cpu) { gChildCpu = cpu; }

void SetKeyGap(std::chrono::microseconds gap) { gKeyGap = gap; }

Child Launch(const std::string& program, const std::string& folder, bool traceable, const char* term) {
    Child c;
    winsize ws{};
    ws.ws_row = Rows;
    ws.ws_col = Columns;
    c.Forked = Clock::now();
    c.Pid = forkpty(&c.Master, nullptr, nullptr, &ws);
    if (c.Pid < 0) Die(std::string("forkpty: ") + std::strerror(errno));
    if (c.Pid > 0) EndOnDie(c.Pid);
    if (c.Pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (gChildCpu >= 0) PinTo(gChildCpu);
        if (traceable) prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // where Yama asks for it; else a no-op
        setenv("TERM", term, 1);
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

void ShowScreen(const Child& c) {
    Snapshot s = Snap(c);
    for (int r = 0; r < Rows; ++r) std::fprintf(stderr, "%2d|%s\n", r + 1, RowText(s, r).c_str());
    std::fprintf(stderr, "cursor row %d column %d\n", s.Row + 1, s.Column + 1);
}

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
            if (!any) {
                c.Settled = Clock::now();
                return;
            }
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
    // Spun, not slept: a sleep would end late by a varying amount.
    while (Clock::now() < c.Settled + gKeyGap) {
    }
    // What the child has read up to now, and then the keys on top.
    long long read = BytesRead(c);
    if (read < 0) Die("cannot read /proc/PID/io of the child");
    if (read > c.Sent) c.Sent = read;
    // One write: the line discipline hands it to the child whole.
    ssize_t n = write(c.Master, keys.data(), keys.size());
    if (n != static_cast<ssize_t>(keys.size())) Die("short write to the pty");
    c.Sent += n;
}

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
    Reaped(c.Pid);
}

void Forget(Child& c) {
    if (c.Vt) vterm_free(c.Vt);
    c.Vt = nullptr;
}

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
