// Running a session: each key group sent, settled, and its output weighed
// against the changed-cell cost of the screen change it made.
#include "bench/session_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "bench/child.h"
#include "bench/folder.h"
#include "bench/screen_cost.h"
#include "bench/syscall_count.h"

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Reading the bytes as unsigned keeps those from 128 up out of the control range, so UTF-8 passes
// through as it is. Flipping bit 64 gives caret notation: 7 becomes ^G and 127 becomes ^?.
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
        // RowText carries neither intensity nor characters past ASCII, so a change in those alone
        // prints no row although it has a cost.
        if (was != now) std::printf("  row %d: [%s] -> [%s]\n", row + 1, was.c_str(), now.c_str());
    }
    std::printf("  cursor row %d column %d -> row %d column %d\n", before.Row + 1, before.Column + 1, after.Row + 1,
                after.Column + 1);
}

}  // namespace

SessionResult RunSession(const std::string& program, bool isFloor, Mix mix, bool countSyscalls,
                         const std::vector<Answer>& session, const std::string& folder, int shownGroups) {
    SessionResult r;
    Child c = Launch(program, folder, countSyscalls);
    std::string captured;
    if (shownGroups > 0) c.Capture = &captured;
    const std::string who = Who[isFloor];
    FloorEcho echo;
    Settle(c, FirstScreen(isFloor), who);
    // Drops the start-up output, so the first group shown holds only what its own keys brought.
    captured.clear();
    bool bright = false;
    Snapshot before = Snap(c);
    {
        Snapshot empty;
        // The first screen is priced as drawn on an empty one. From here on bright is passed
        // through every group in order, since each cost depends on the intensity the last one
        // left.
        r.Cost += ChangedCellCost(empty, before, bright);
    }
    Tracer tracer;
    bool triedTracing = false;
    long shown = 0;
    for (std::size_t i = 0; i < session.size(); ++i) {
        const Answer& a = session[i];
        bool cycle = a.What != Kind::StartUp && a.What != Kind::Quit;
        // Tried once, at the first command. If strace cannot attach, the session goes on untraced
        // and Traced stays false.
        if (countSyscalls && cycle && !triedTracing) {
            triedTracing = true;
            Attach(tracer, c.Pid, folder);
        }
        // Detaches before the first quit answer is sent, so quitting is not counted. Detach resets
        // Pid, which keeps this from running again.
        if (!cycle && tracer.Pid >= 0) {
            r.Syscalls = Detach(tracer);
            r.Traced = true;
        }
        // /DISP with its Enter is one group when sent at once and six when typed.
        std::size_t groups = mix == Mix::AtOnce ? 1 : a.Keys.size();
        for (std::size_t g = 0; g < groups; ++g) {
            std::string keys = mix == Mix::AtOnce ? a.Keys : a.Keys.substr(g, 1);
            bool whole = g + 1 == groups;  // the answer is complete
            long bytesBefore = c.Bytes;
            if (whole && i + 1 == session.size()) r.PrivateKiB = OwnMemoryKiB(c.Pid);  // an ended process holds none
            Send(c, keys);
            r.Keys += static_cast<long>(keys.size());
            // Only prconfig is expected to end here; the floor still echoes the last key and is
            // reaped after the loop.
            if (whole && i + 1 == session.size() && !isFloor) {
                Reap(c);  // the confirmed quit ends prconfig
            } else {
                echo.Take(keys);
                Expect typing;
                typing.Any = true;
                // The floor's screen is known after every key. For prconfig only a whole answer
                // has a known prompt, so the keys before it accept any screen.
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
            if (shown < shownGroups) ShowGroup(who, shown, keys, bytes, cost, captured, before, after);
            ++shown;
            captured.clear();
            KindTotals& k = r.ByKind[a.What];
            k.Bytes += bytes;
            k.Cost += cost;
            // Typed answers span several groups, so the count goes up only at the last one while
            // bytes and cost add up over all of them.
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
    // The exit code means something only if the process ended by itself, so WIFEXITED is tested
    // first. Death by a signal fails the check too.
    if (!isFloor && !(WIFEXITED(c.Status) && WEXITSTATUS(c.Status) == 0)) {
        ShowScreen(c);
        Die("prconfig did not end with status 0 after the confirmed quit (wait status " +
            std::to_string(c.Status) + ")");
    }
    Forget(c);
    return r;
}

// Sends no keys. The start-up time is taken once the first screen has settled, and the peak memory
// after the program has been reaped.
StartResult TimeStart(const std::string& program, bool isFloor, const std::string& folder) {
    Child c = Launch(program, folder);
    Settle(c, FirstScreen(isFloor), Who[isFloor]);
    double s = c.StartUpSeconds;
    // Both descriptors are closed before Reap, so that the program sees its input end and can
    // finish. The -1 marks each as already closed.
    close(c.SlaveProbe);
    c.SlaveProbe = -1;
    close(c.Master);
    c.Master = -1;
    Reap(c);
    Forget(c);
    return {s, c.Usage.ru_maxrss};
}
