// The real program in a real pseudo-terminal: every way a run ends without
// a confirmed quit (signals, faults, the terminal going away, input ending,
// memory running out at start-up), and what only a real terminal shows of
// a run: its modes, its attributes, keys over a slow line, stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "driver/driver_record.h"
#include "testing/memory_limits.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Only a bound for a program that hangs: every wait ends as soon as the
// program has done its part.
constexpr auto Patience = std::chrono::seconds(10);

constexpr std::string_view StartQuestion = "Do you wish to use an existing driver(Y/N)?";
constexpr std::string_view PressAnyKey = "Press any key to continue:";
// ncurses sends only what changed, so a text is looked for only where it is
// drawn on a row that the terminal shows blank: after the start-up screen
// and the dialogs used here, rows 23 and 24 of the command loop are.
constexpr std::string_view CommandPrompt = "Please enter code to change";
constexpr std::string_view CommandList = "are also valid.";

constexpr std::string_view Description = "work";
// Not there, so a save with Enter would create it.
constexpr std::string_view StartName = "sub/new.drv";
// In a folder that does not exist: nothing can be created beside it.
constexpr std::string_view NowhereName = "gone/new.drv";

std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\x1b') {
            out += "\\e";
        } else if (c < 32 || c == 127) {
            const char* hex = "0123456789abcdef";
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every emergency copy under the folder, relative to it.
std::set<std::string> SaveFiles(const fs::path& dir) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().find(".save") != std::string::npos)
            found.insert(fs::relative(entry.path(), dir).string());
    return found;
}

// One run of the program on a fresh pseudo-terminal of 80 x 25, in a fresh
// working folder. The slave side stays open here too, so that the
// terminal's modes can be read after the program has ended. With piped
// input the keys go through a pipe, whose closing ends the input.
class PtyRun {
public:
    explicit PtyRun(bool pipedInput = false) : Piped(pipedInput) {
        char pattern[] = "/tmp/prconfig-pty-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        Dir = pattern;
        std::error_code ec;
        fs::create_directory(Dir / "sub", ec);
        Vt = vterm_new(25, 80);
        vterm_set_utf8(Vt, 1);
        Screen = vterm_obtain_screen(Vt);
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.damage = OnDamage;
            return c;
        }();
        vterm_screen_set_callbacks(Screen, &callbacks, this);
        vterm_screen_reset(Screen, 1);
    }

    ~PtyRun() {
        if (Vt) vterm_free(Vt);
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        for (int fd : {Master, Slave, Input, Errors})
            if (fd >= 0) close(fd);
        std::error_code ec;
        if (!Dir.empty()) fs::remove_all(Dir, ec);
    }

    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Empty on success, else what went wrong.
    std::string Start(const std::string& binary) {
        if (Dir.empty()) return "mkdtemp failed";
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&Master, &Slave, nullptr, nullptr, &size) != 0) return std::string("openpty: ") + strerror(errno);
        if (ShellOutputFlags != 0) {
            termios modes{};
            if (tcgetattr(Slave, &modes) != 0) return std::string("tcgetattr: ") + strerror(errno);
            modes.c_oflag |= ShellOutputFlags;
            if (tcsetattr(Slave, TCSANOW, &modes) != 0) return std::string("tcsetattr: ") + strerror(errno);
        }
        fcntl(Master, F_SETFD, FD_CLOEXEC);
        fcntl(Slave, F_SETFD, FD_CLOEXEC);
        int pipeFds[2] = {-1, -1};
        if (Piped && pipe2(pipeFds, O_CLOEXEC) != 0) return std::string("pipe2: ") + strerror(errno);
        int errFds[2] = {-1, -1};
        if (CaptureStderr && pipe2(errFds, O_CLOEXEC) != 0) return std::string("pipe2: ") + strerror(errno);

        // Built before the fork: the child only calls what is safe there.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            bool replaced = false;
            for (std::string_view name : {"TERM=", "LC_ALL=", "COLUMNS=", "LINES=", "TERMINFO="})
                replaced = replaced || v.starts_with(name);
            if (!replaced) env.emplace_back(v);
        }
        if (Term) env.emplace_back("TERM=" + *Term);
        if (!Terminfo.empty()) env.emplace_back("TERMINFO=" + Terminfo.string());
        env.emplace_back("LC_ALL=C.UTF-8");
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string dir = Dir.string();
        std::vector<char*> argv;
        for (auto& word : Wrapper) argv.push_back(word.data());
        argv.push_back(const_cast<char*>(binary.c_str()));
        argv.push_back(nullptr);

        Pid = fork();
        if (Pid < 0) return std::string("fork: ") + strerror(errno);
        if (Pid == 0) {
            signal(SIGPIPE, SIG_DFL);  // ignored here, and exec would keep that
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int sig : Blocked) sigaddset(&blocked, sig);
            sigprocmask(SIG_SETMASK, &blocked, nullptr);
            int slave = dup(Slave);  // the original is close-on-exec
            if (slave < 0 || login_tty(slave) != 0) _exit(126);
            if (Piped && dup2(pipeFds[0], STDIN_FILENO) < 0) _exit(126);
            if (NoStdin) close(STDIN_FILENO);
            if (NoTerminalOut) {
                int null = open("/dev/null", O_WRONLY);
                if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
            }
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (CaptureStderr && dup2(errFds[1], STDERR_FILENO) < 0) _exit(126);
            rlimit limit{FileSizeLimit, FileSizeLimit};
            if (FileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            rlimit space{AddressSpaceLimit, AddressSpaceLimit};
            if (AddressSpaceLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
            if (Wrapper.empty())
                execve(argv[0], argv.data(), envp.data());
            else
                execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        Started = Pid;
        if (Piped) {
            close(pipeFds[0]);
            Input = pipeFds[1];
        }
        if (CaptureStderr) {
            close(errFds[1]);
            Errors = errFds[0];
            fcntl(Errors, F_SETFL, O_NONBLOCK);
        }
        fcntl(Master, F_SETFL, O_NONBLOCK);
        return {};
    }

    // Terminal descriptions made for the run, in terminfo source (each may
    // build on one the system has, by use=), compiled into its folder and
    // found there before the system's. Empty on success, else what failed.
    std::string Describe(std::string_view source) {
        fs::path file = Dir / "fixture.ti";
        std::ofstream(file) << source;
        Terminfo = Dir / "terminfo";
        std::string command = "tic -x -o '" + Terminfo.string() + "' '" + file.string() + "' 2>&1";
        return std::system(command.c_str()) == 0 ? "" : "tic failed on " + std::string(source);
    }

    // Looks for text drawn since the last step: in what the program sent,
    // or, since what is already on the screen is not sent again, on a row
    // of the screen that the program wrote to.
    bool WaitFor(std::string_view text) {
        auto deadline = Clock::now() + Patience;
        for (;;) {
            std::size_t at = Output.find(text, Mark);
            if (at != std::string::npos) {
                Mark = at + text.size();
                return true;
            }
            for (int row = 0; row < 25; ++row)
                if (Damaged[static_cast<std::size_t>(row)] && ScreenRow(row).find(text) != std::string::npos) return true;
            if (Ended() || Clock::now() > deadline) return false;
            Pump();
        }
    }

    // A row of the screen as the program left it, in UTF-8.
    std::string ScreenRow(int row) const {
        std::string text;
        for (int col = 0; col < 80; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(Screen, VTermPos{row, col}, &cell);
            std::uint32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            if (ch < 0x80) {
                text += static_cast<char>(ch);
            } else if (ch < 0x800) {
                text += static_cast<char>(0xC0 | (ch >> 6));
                text += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                text += static_cast<char>(0xE0 | (ch >> 12));
                text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        return text;
    }

    void Send(std::string_view keys) {
        Mark = std::max(Mark, Output.size());
        Damaged.fill(false);
        int fd = Piped ? Input : Master;
        while (!keys.empty()) {
            ssize_t n = write(fd, keys.data(), keys.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                Pump();
                continue;
            }
            ASSERT_GT(n, 0) << "write to the program: " << strerror(errno);
            keys.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads what the program sent, for a moment at most.
    void Drain() { Pump(); }

    // What the program sent since the last step.
    std::string_view Recent() const { return std::string_view(Output).substr(std::min(Mark, Output.size())); }
    // All that the program sent.
    std::string_view Everything() const { return Output; }

    void Signal(int sig) {
        if (Pid > 0) kill(Pid, sig);  // never -1: that would signal everything
    }

    void CloseMaster() {
        close(Master);
        Master = -1;
    }

    void CloseInput() {
        close(Input);
        Input = -1;
    }

    // Waits for the end; false (and the child killed) if it never comes.
    bool Finish() {
        auto deadline = Clock::now() + Patience;
        while (!Ended()) {
            if (Clock::now() > deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
                Pid = -1;
                return false;
            }
            Pump();
        }
        return true;
    }

    bool Modes(termios& modes) const { return tcgetattr(Slave, &modes) == 0; }
    int SetModes(const termios& modes) const { return tcsetattr(Slave, TCSANOW, &modes); }

    // The program's standard input is the same open terminal as this end:
    // flags set here are its own.
    int AddInputFlags(int flags) const { return fcntl(Slave, F_SETFL, fcntl(Slave, F_GETFL) | flags); }

    // Its CPU time so far, while it runs.
    double CpuSoFar() const {
        std::string stat = ReadFile("/proc/" + std::to_string(Started) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stol(field);  // user and system time
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    double CpuSeconds() const {
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return seconds(Usage.ru_utime) + seconds(Usage.ru_stime);
    }

    // What the program wrote to its standard error, once it has ended.
    std::string ErrorOutput() const {
        std::string text;
        char buf[4096];
        ssize_t n;
        while (Errors >= 0 && (n = read(Errors, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

    std::string Tail() const {
        std::size_t from = Output.size() > 600 ? Output.size() - 600 : 0;
        return "output ends: " + Printable(std::string_view(Output).substr(from));
    }

    // True once the program has been held in the system call for a while,
    // as a tracer's delay holds it; a call that merely passes is not seen
    // twice with the same arguments.
    bool WaitUntilHeldIn(long call) {
        auto heldIn = [&] {
            std::string proc = "/proc/" + std::to_string(Started);
            std::string stat = ReadFile(proc + "/stat");
            std::size_t name = stat.rfind(')');
            if (name == std::string::npos || stat.compare(name, 3, ") t") != 0) return std::string();
            std::string where = ReadFile(proc + "/syscall");
            return where.starts_with(std::to_string(call) + " ") ? where : std::string();
        };
        auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline && !Ended()) {
            std::string first = heldIn();
            Pump();
            if (!first.empty() && heldIn() == first) return true;
        }
        return false;
    }

    fs::path Dir;
    // Words before the program's own name: a tracer that runs it.
    std::vector<std::string> Wrapper;
    rlim_t FileSizeLimit = RLIM_INFINITY;      // as `ulimit -f` would set it
    rlim_t AddressSpaceLimit = RLIM_INFINITY;  // as `ulimit -v` would set it
    bool CaptureStderr = false;                // else the terminal
    bool NoStdin = false;                  // as `<&-` would start it
    bool NoTerminalOut = false;            // standard output to /dev/null
    std::vector<int> Blocked;              // blocked by the launcher, as the mask exec keeps
    tcflag_t ShellOutputFlags = 0;         // output processing the shell left set, as `stty olcuc` would
    std::optional<std::string> Term = "xterm-256color";  // none: TERM unset
    fs::path Terminfo;                                    // set by Describe
    pid_t ChildPid() const { return Started; }
    int Status = 0;

private:
    bool Ended() {
        if (Pid <= 0) return true;
        pid_t r = wait4(Pid, &Status, WNOHANG, &Usage);
        if (r != Pid) return false;
        Pid = -1;
        return true;
    }

    // Reads whatever the program sent, waiting a little if nothing did, so
    // that it never blocks on a full terminal.
    void Pump() {
        if (Master < 0) {
            poll(nullptr, 0, 20);
            return;
        }
        pollfd fd{Master, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) return;
        char buf[4096];
        for (;;) {
            ssize_t n = read(Master, buf, sizeof buf);
            if (n <= 0) return;
            Output.append(buf, static_cast<std::size_t>(n));
            vterm_input_write(Vt, buf, static_cast<std::size_t>(n));
        }
    }

    static int OnDamage(VTermRect rect, void* user) {
        auto* run = static_cast<PtyRun*>(user);
        for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, 25); ++row)
            run->Damaged[static_cast<std::size_t>(row)] = true;
        return 1;
    }

    bool Piped;
    int Master = -1;
    int Slave = -1;
    int Input = -1;
    int Errors = -1;
    pid_t Pid = -1;
    pid_t Started = -1;
    rusage Usage{};
    std::string Output;
    std::size_t Mark = 0;
    VTerm* Vt = nullptr;
    VTermScreen* Screen = nullptr;
    std::array<bool, 25> Damaged{};  // rows written since the last step
};

enum class Ending { Term, Interrupt, Hangup, OtherSignal, TerminalGone, InputEnd };

const char* Name(Ending e) {
    switch (e) {
        case Ending::Term: return "Sigterm";
        case Ending::Interrupt: return "Sigint";
        case Ending::Hangup: return "Sighup";
        case Ending::TerminalGone: return "TerminalGone";
        case Ending::OtherSignal: return "Sigusr1";
        case Ending::InputEnd: return "InputEnd";
    }
    return "?";
}

constexpr Ending AllEndings[] = {Ending::Term, Ending::Interrupt, Ending::Hangup, Ending::OtherSignal,
                                 Ending::TerminalGone, Ending::InputEnd};

std::string EndingName(const ::testing::TestParamInfo<Ending>& p) { return Name(p.param); }
void PrintTo(Ending e, std::ostream* os) { *os << Name(e); }

void EndRun(PtyRun& run, Ending e) {
    switch (e) {
        case Ending::Term: run.Signal(SIGTERM); break;
        case Ending::Interrupt: run.Signal(SIGINT); break;
        case Ending::Hangup: run.Signal(SIGHUP); break;
        case Ending::TerminalGone: run.CloseMaster(); break;
        case Ending::OtherSignal: run.Signal(SIGUSR1); break;
        case Ending::InputEnd: run.CloseInput(); break;
    }
}

// Input that ran out, or a terminal whose loss shows first as a failed read
// (EIO) rather than as the hang-up signal, ends with status 5.
bool EndedAsExpected(Ending e, int status) {
    auto bySignal = [&](int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; };
    auto byExit5 = WIFEXITED(status) && WEXITSTATUS(status) == 5;
    switch (e) {
        case Ending::Term: return bySignal(SIGTERM);
        case Ending::Interrupt: return bySignal(SIGINT);
        case Ending::Hangup: return bySignal(SIGHUP);
        case Ending::TerminalGone: return byExit5 || bySignal(SIGHUP);
        case Ending::OtherSignal: return bySignal(SIGUSR1);
        case Ending::InputEnd: return byExit5;
    }
    return false;
}

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binary = std::getenv("PRCONFIG_BINARY");
        if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "PRCONFIG_BINARY is not set";
        Binary = binary;
        // A program that died early must fail the test, not kill it.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void Start(PtyRun& run) {
        std::string error = run.Start(Binary);
        ASSERT_EQ(error, "");
        ASSERT_TRUE(run.WaitFor(StartQuestion)) << run.Tail();
    }

    // A new driver: straight to the command loop.
    static void StartNew(PtyRun& run) {
        run.Send("n");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }

    // A start-up name that does not load, so the record starts cleared.
    static void StartNamed(PtyRun& run, std::string_view name) {
        run.Send("y" + std::string(name) + "\r");
        ASSERT_TRUE(run.WaitFor(PressAnyKey)) << run.Tail();
        run.Send(" ");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }

    // Back at the command prompt once the new description is in the record.
    // Keys that arrive together are taken before the screen is sent, and
    // then only what changed goes out; so each step waits for a prompt on
    // a row that was blank before.
    static void ChangeDescription(PtyRun& run) {
        run.Send("<DESC>\r");
        ASSERT_TRUE(run.WaitFor("New:")) << run.Tail();
        run.Send(std::string(Description) + "\r");
        ASSERT_TRUE(run.WaitFor("Is this acceptable (Y/N)?")) << run.Tail();
        run.Send("y");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }

    // The save is done once the file is there: it is renamed into place whole.
    static void SaveAs(PtyRun& run, const fs::path& dir, std::string_view name) {
        run.Send("/SAVE\r" + std::string(name) + "\r");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (fs::file_size(dir / name, ec) != DriverRecordSize || ec) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no saved file; " << run.Tail();
            run.Drain();
        }
    }

    // A new driver changed and saved as out.drv, the save held in its first
    // fsync by a tracer for a second: the caller acts while it waits.
    void SaveHeldInFsync(PtyRun& run) {
        run.Wrapper = {"strace", "-qq", "-D", "-o", "/dev/null", "-e", "trace=fsync",
                       "-e", "inject=fsync:delay_enter=1000000:when=1"};
        ASSERT_NO_FATAL_FAILURE(Start(run));
        ASSERT_NO_FATAL_FAILURE(StartNew(run));
        ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
        run.Send("/SAVE\rout.drv\r");
        ASSERT_TRUE(run.WaitUntilHeldIn(SYS_fsync)) << run.Tail();
    }

    static void Finish(PtyRun& run) { ASSERT_TRUE(run.Finish()) << "the program did not end; " << run.Tail(); }

    // A failed save is told, and after a key the run goes on.
    static void SaveFails(PtyRun& run, std::string_view name, std::string_view message) {
        run.Send("/SAVE\r" + std::string(name) + "\r");
        ASSERT_TRUE(run.WaitFor(message)) << run.Tail();
        ASSERT_TRUE(run.WaitFor(PressAnyKey)) << run.Tail();
        run.Send(" ");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }

    static void Quit(PtyRun& run) {
        run.Send("/QUIT\ry");
        ASSERT_NO_FATAL_FAILURE(Finish(run));
        EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
    }

    static void ExpectNormalModes(const PtyRun& run) {
        termios modes{};
        ASSERT_TRUE(run.Modes(modes)) << strerror(errno);
        EXPECT_TRUE(modes.c_lflag & ICANON) << "the terminal was left without line editing";
        EXPECT_TRUE(modes.c_lflag & ECHO) << "the terminal was left without echo";
    }

    static void ExpectRawWhileRunning(const PtyRun& run) {
        termios modes{};
        ASSERT_TRUE(run.Modes(modes)) << strerror(errno);
        // Otherwise a restored ICANON would prove nothing.
        EXPECT_FALSE(modes.c_lflag & ICANON);
        EXPECT_FALSE(modes.c_lflag & ECHO);
    }

    static void ExpectRecordFile(const fs::path& path) {
        std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), DriverRecordSize) << path;
        EXPECT_EQ(static_cast<unsigned char>(bytes[offsetof(DriverRecord, Description)]), Description.size());
        EXPECT_EQ(bytes.substr(offsetof(DriverRecord, Description) + 1, Description.size()), Description);
    }

    std::string Binary;
};

// Ending without a change to lose: the status the shell expects, promptly,
// with the terminal back in its normal modes and no emergency copy.
class EndingTest : public PtyTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsByItsCauseWithTheTerminalRestoredAndNothingWritten) {
    Ending ending = GetParam();
    PtyRun run(ending == Ending::InputEnd);
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(ExpectRawWhileRunning(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    EndRun(run, ending);
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(EndedAsExpected(ending, run.Status)) << DescribeStatus(run.Status);
    // A busy loop after the end of input would show here.
    EXPECT_LT(run.CpuSeconds(), 1.0);
    // A hung-up terminal has no modes left to read.
    if (ending != Ending::TerminalGone) ExpectNormalModes(run);
    EXPECT_EQ(SaveFiles(run.Dir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pty, EndingTest, ::testing::ValuesIn(AllEndings), EndingName);

// Another program on the same terminal may leave it not to block, or set
// to return from a read at once or after a while with nothing: the wait
// for keys must still wait, idle, and take the next key.
struct SharedTerminal {
    const char* Name;
    bool NonBlocking;
    int ReadsAtMost;  // tenths of a second a read waits for a byte (VTIME, with VMIN 0); -1: unchanged
};

class SharedTerminalTest : public PtyTest, public ::testing::WithParamInterface<SharedTerminal> {};

TEST_P(SharedTerminalTest, StillWaitsIdleForTheNextKey) {
    const SharedTerminal& shared = GetParam();
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    if (shared.NonBlocking) {
        ASSERT_EQ(run.AddInputFlags(O_NONBLOCK), 0) << strerror(errno);
    }
    if (shared.ReadsAtMost >= 0) {
        termios modes{};
        ASSERT_TRUE(run.Modes(modes)) << strerror(errno);
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = static_cast<cc_t>(shared.ReadsAtMost);
        ASSERT_EQ(run.SetModes(modes), 0) << strerror(errno);
    }
    // A read already waiting keeps the modes it began with: the next is the one.
    run.Send("<DESC>\r");
    ASSERT_TRUE(run.WaitFor("New:")) << run.Tail();
    double before = run.CpuSoFar();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1); std::chrono::steady_clock::now() < until;)
        run.Drain();
    EXPECT_LT(run.CpuSoFar() - before, 0.3) << "busy while waiting for a key";
    run.Send("Shared\r");
    EXPECT_TRUE(run.WaitFor("Is this acceptable (Y/N)?")) << run.Tail();
}

std::string SharedTerminalName(const ::testing::TestParamInfo<SharedTerminal>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Pty, SharedTerminalTest,
                         ::testing::Values(SharedTerminal{"NonBlocking", true, -1},
                                           SharedTerminal{"ReadsReturnAtOnce", false, 0},
                                           SharedTerminal{"ReadsReturnAfterAWhile", false, 5}),
                         SharedTerminalName);

// After a successful save nothing is lost, so nothing more is written.
class SavedTest : public PtyTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SavedTest, NoEmergencyCopyAfterASuccessfulSave) {
    Ending ending = GetParam();
    PtyRun run(ending == Ending::InputEnd);
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    ASSERT_NO_FATAL_FAILURE(SaveAs(run, run.Dir, "out.drv"));
    EndRun(run, ending);
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(EndedAsExpected(ending, run.Status)) << DescribeStatus(run.Status);
    ExpectRecordFile(run.Dir / "out.drv");
    EXPECT_EQ(SaveFiles(run.Dir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pty, SavedTest, ::testing::ValuesIn(AllEndings), EndingName);

enum class Naming {
    None,         // a new driver: the working folder
    Beside,       // NAME.save
    BesideTaken,  // NAME.save exists and is kept: NAME.save.1
    Nowhere,      // nothing can be made beside NAME: the working folder
};

const char* Name(Naming n) {
    switch (n) {
        case Naming::None: return "NoName";
        case Naming::Beside: return "BesideName";
        case Naming::BesideTaken: return "BesideNameTaken";
        case Naming::Nowhere: return "NameInMissingFolder";
    }
    return "?";
}

void PrintTo(Naming n, std::ostream* os) { *os << Name(n); }

class UnsavedTest : public PtyTest, public ::testing::WithParamInterface<std::tuple<Ending, Naming>> {};

TEST_P(UnsavedTest, UnsavedWorkIsKeptInANewFile) {
    auto [ending, naming] = GetParam();
    PtyRun run(ending == Ending::InputEnd);
    const std::string older = "an older emergency copy";
    const std::string taken = std::string(StartName) + ".save";
    if (naming == Naming::BesideTaken) std::ofstream(run.Dir / taken, std::ios::binary) << older;

    ASSERT_NO_FATAL_FAILURE(Start(run));
    switch (naming) {
        case Naming::None: ASSERT_NO_FATAL_FAILURE(StartNew(run)); break;
        case Naming::Beside:
        case Naming::BesideTaken: ASSERT_NO_FATAL_FAILURE(StartNamed(run, StartName)); break;
        case Naming::Nowhere: ASSERT_NO_FATAL_FAILURE(StartNamed(run, NowhereName)); break;
    }
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    EndRun(run, ending);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(EndedAsExpected(ending, run.Status)) << DescribeStatus(run.Status);

    std::string copy;
    std::set<std::string> expected;
    switch (naming) {
        case Naming::None:
        case Naming::Nowhere: copy = "prconfig." + std::to_string(run.ChildPid()) + ".save"; break;
        case Naming::Beside: copy = taken; break;
        case Naming::BesideTaken:
            copy = taken + ".1";
            expected.insert(taken);
            break;
    }
    expected.insert(copy);
    EXPECT_EQ(SaveFiles(run.Dir), expected);
    ExpectRecordFile(run.Dir / copy);
    if (naming == Naming::BesideTaken) {
        EXPECT_EQ(ReadFile(run.Dir / taken), older) << "an existing copy was overwritten";
    }
    EXPECT_FALSE(fs::exists(run.Dir / StartName)) << "the start-up name itself was written";
}

INSTANTIATE_TEST_SUITE_P(Pty, UnsavedTest,
                         ::testing::Combine(::testing::ValuesIn(AllEndings),
                                            ::testing::Values(Naming::None, Naming::Beside, Naming::BesideTaken,
                                                              Naming::Nowhere)),
                         [](const ::testing::TestParamInfo<UnsavedTest::ParamType>& p) {
                             return std::string(Name(std::get<0>(p.param))) + "_" + Name(std::get<1>(p.param));
                         });

// Ctrl-C is a key like the others (not taken, not a way out), and the
// confirmed quit is the one end that leaves unsaved work unsaved.
TEST_F(PtyTest, CtrlCIsIgnoredAndAConfirmedQuitWritesNothing) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    // Were it taken, "/QUIT" would not match and the run would not end.
    run.Send("\x03/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
    ExpectNormalModes(run);
    EXPECT_EQ(SaveFiles(run.Dir), std::set<std::string>{});
}

// Without a terminal it can place text on, the program says why, on
// standard error alone, and ends rather than run unseen.
TEST_F(PtyTest, RefusesOutputThatIsNoUsableTerminalAndSaysWhy) {
    struct Case {
        const char* what;
        bool toNull;
        std::optional<std::string> term;
        std::string message;
    };
    const Case cases[] = {
        {"output to /dev/null", true, "xterm-256color", "prconfig: standard output is not a terminal."},
        {"no cursor addressing", false, "dumb", "prconfig: TERM=dumb cannot place the cursor."},
        {"TERM unset", false, std::nullopt, "prconfig: TERM is not set."},
        {"TERM empty", false, "", "prconfig: TERM is not set."},
        {"unknown TERM", false, "no-such-terminal", "prconfig: TERM=no-such-terminal is not in the terminal database."},
        // Its bytes must not reach the terminal as a control sequence.
        {"TERM with an escape", false, "x\x1b[2Jy", "prconfig: TERM=x?[2Jy is not in the terminal database."},
        // Nothing may be sent before the refusal: not the alternate screen,
        // a saved title or a scroll region.
        {"an alternate screen but no cursor addressing", false, "xterm-nocup",
         "prconfig: TERM=xterm-nocup cannot place the cursor."},
        // In the database, but ncurses refuses a printing terminal.
        {"a hard-copy terminal", false, "pr-hardcopy", "prconfig: TERM=pr-hardcopy cannot place the cursor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyRun run;
        run.NoTerminalOut = c.toNull;
        run.Term = c.term;
        ASSERT_EQ(run.Describe("xterm-nocup|xterm without cursor addressing, cup@, use=xterm-256color,\n"
                               "pr-hardcopy|a printing terminal, hc, os, cols#72, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"),
                  "");
        ASSERT_EQ(run.Start(Binary), "");
        ASSERT_NO_FATAL_FAILURE(Finish(run));
        run.Drain();
        EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 1) << DescribeStatus(run.Status);
        EXPECT_EQ(Printable(run.Recent()), Printable(c.message + "\r\n"));
        ExpectNormalModes(run);
    }
}

// Bright in the nearest attribute the terminal has, and with none of them
// a word as the run ends, rather than bright text that looks dim.
TEST_F(PtyTest, BrightShowsInTheNearestAttributeOrTheEndSaysItCouldNot) {
    constexpr std::string_view Descriptions =
        "pr-standout|no bold, standout, bold@, sgr@, smso=\\E[3m, use=xterm-256color,\n"
        "pr-underline|no bold or standout or reverse, bold@, sgr@, smso@, rev@, smul=\\E[4m, use=xterm-256color,\n"
        "pr-plain|none of them, bold@, sgr@, smso@, rev@, smul@, use=xterm-256color,\n";
    constexpr std::string_view Notice = "prconfig: this terminal could not show bright text.\r\n";
    struct Case {
        const char* term;
        std::string_view brightOn;  // sent before the title; empty: none
    };
    const Case cases[] = {{"pr-standout", "\x1b[3m"}, {"pr-underline", "\x1b[4m"}, {"pr-plain", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtyRun run;
        run.Term = c.term;
        ASSERT_EQ(run.Describe(Descriptions), "");
        ASSERT_NO_FATAL_FAILURE(Start(run));
        ASSERT_NO_FATAL_FAILURE(StartNew(run));
        ASSERT_NO_FATAL_FAILURE(Quit(run));
        run.Drain();
        std::string_view all = run.Everything();
        std::size_t title = all.find("Quorvellan");
        ASSERT_NE(title, std::string_view::npos) << run.Tail();
        if (!c.brightOn.empty()) {
            EXPECT_TRUE(all.substr(0, title).ends_with(c.brightOn)) << run.Tail();
        }
        EXPECT_EQ(all.ends_with(Notice), c.brightOn.empty()) << run.Tail();
        EXPECT_EQ(all.find("\x1b[1m"), std::string_view::npos) << "bold the terminal lacks";
    }
}

// Said below the last screen, a long end message breaks between words
// rather than where the terminal would wrap it, inside the rescue's name.
TEST_F(PtyTest, ALongEndMessageBreaksBetweenWords) {
    const std::string name = "sub/a-rather-long-driver-name-for-this-test.drv";
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNamed(run, name));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    run.Drain();
    std::string said = "prconfig ended by signal 15. Unsaved changes are in\r\n" + name + ".save.\r\n";
    EXPECT_TRUE(run.Everything().ends_with(said)) << run.Tail();
}

// Typed ahead on a slow line: an Escape and the keys right after it, then
// a colour reply that arrives in two halves. Neither may type anything, or
// the command would not be /QUIT.
TEST_F(PtyTest, KeysOverASlowLineAreReadAsSent) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    run.Send("y" + std::string(StartName) + "\r");
    ASSERT_TRUE(run.WaitFor(PressAnyKey)) << run.Tail();
    run.Send("\x1b/QUIT\r");
    ASSERT_TRUE(run.WaitFor("Are you sure you wish to quit (Y/N)?")) << "Escape took the key after it; " << run.Tail();
    run.Send("n");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    run.Send("\x1b]11;rgb:");
    poll(nullptr, 0, 200);
    run.Send("0000/1111/2222\x07/QUIT\r");
    ASSERT_TRUE(run.WaitFor("Are you sure you wish to quit (Y/N)?")) << "the reply's second half was typed; "
                                                                      << run.Tail();
    run.Send("y");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
}

// A closed standard input must not make the program wait for ever.
TEST_F(PtyTest, NoStandardInputEndsTheRunAsInputEnd) {
    PtyRun run;
    run.NoStdin = true;
    ASSERT_EQ(run.Start(Binary), "");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 5) << DescribeStatus(run.Status);
}

// Stopped from outside and continued, the program redraws on the normal
// screen and goes on. (Here the program leads its own session, so the
// system does not actually stop it; the round trip runs all the same.)
TEST_F(PtyTest, StopAndContinueRedrawsOnTheNormalScreen) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    run.Send("");
    run.Signal(SIGTSTP);
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    EXPECT_EQ(run.Recent().find("\x1b[?1049h"), std::string_view::npos) << "back on the alternate screen";
    run.Signal(SIGCONT);
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
    ExpectNormalModes(run);
}

// Continued after a stop it cannot see (SIGSTOP), during which a shell has
// put the terminal back in its own modes, the program takes it again.
TEST_F(PtyTest, ContinuedAfterAStopTheTerminalIsTakenBack) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    run.Signal(SIGSTOP);
    termios cooked{};
    ASSERT_TRUE(run.Modes(cooked));
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(run.SetModes(cooked), 0) << strerror(errno);
    run.Send("");
    run.Signal(SIGCONT);
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();  // the screen is drawn afresh
    ExpectRawWhileRunning(run);
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
}

// Output processing the shell left on (capitals for small letters, a
// return sent as a line feed) would change what the screen is sent; the
// run turns it off, and the shell has it back at the end.
TEST_F(PtyTest, TheShellsOutputProcessingDoesNotChangeTheScreen) {
    PtyRun run;
    run.ShellOutputFlags = OPOST | OLCUC | OCRNL;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    auto shown = [&run](int row) {
        std::string text = run.ScreenRow(row);
        return text.erase(text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(shown(22), "Please enter code to change (Normal Character or <###> form):");
    EXPECT_EQ(shown(23), "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.");
    ASSERT_NO_FATAL_FAILURE(Quit(run));
    termios modes{};
    ASSERT_TRUE(run.Modes(modes)) << strerror(errno);
    EXPECT_EQ(modes.c_oflag & (OPOST | OLCUC | OCRNL), tcflag_t{OPOST | OLCUC | OCRNL});
}

// Under a file-size limit the write fails; the signal the limit raises
// must not end the run and take the edits with it.
TEST_F(PtyTest, AFileSizeLimitFailsTheSaveButNotTheRun) {
    PtyRun run;
    run.FileSizeLimit = 10000;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Send("/SAVE\rout.drv\r");
    ASSERT_TRUE(run.WaitFor("Could not save out.drv: File too large (error 27).")) << run.Tail();
    ASSERT_TRUE(run.WaitFor(PressAnyKey)) << run.Tail();
    run.Send(" ");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
    ExpectNormalModes(run);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(run.Dir))
        if (e.path().filename() != "sub") left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "a failed save leaves nothing behind";
}

// Every signal whose default action ends the program (or dumps core), the
// crash signals sent from outside included, ends the run as SIGTERM does.
std::vector<int> SignalsThatEnd() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM,   SIGTERM, SIGSTKFLT,
                                SIGXCPU, SIGIO,   SIGPWR,  SIGVTALRM, SIGPROF,   SIGSYS};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

std::string SignalName(const ::testing::TestParamInfo<int>& p) {
    const char* abbrev = sigabbrev_np(p.param);
    return (abbrev ? std::string(abbrev) : "RT") + "_" + std::to_string(p.param);
}

class EndingSignalTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignalTest, EndsByTheSignalWithTheTerminalRestoredAndTheWorkKept) {
    int sig = GetParam();
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Signal(sig);
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == sig) << DescribeStatus(run.Status);
    ExpectNormalModes(run);
    std::string copy = "prconfig." + std::to_string(run.ChildPid()) + ".save";
    EXPECT_EQ(SaveFiles(run.Dir), std::set<std::string>{copy});
    ExpectRecordFile(run.Dir / copy);
}

INSTANTIATE_TEST_SUITE_P(Pty, EndingSignalTest, ::testing::ValuesIn(SignalsThatEnd()), SignalName);

// Signals whose default would not end the program, and those that only a
// failed write should feel, leave the run going.
class LastingSignalTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(LastingSignalTest, TheRunGoesOn) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    run.Signal(GetParam());
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
}

INSTANTIATE_TEST_SUITE_P(Pty, LastingSignalTest, ::testing::Values(SIGPIPE, SIGXFSZ, SIGCHLD, SIGURG, SIGWINCH),
                         SignalName);

// A pipe at the given name whose reader holds only a page: a record written
// into it fills it and then waits for a reader that never reads.
struct SmallFifo {
    explicit SmallFifo(const fs::path& path) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        Reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (Reader >= 0) fcntl(Reader, F_SETPIPE_SZ, 4096);
    }
    ~SmallFifo() { Close(); }
    void Close() {
        if (Reader >= 0) close(Reader);
        Reader = -1;
    }
    // All that the writer sends until it stops or size bytes have come.
    std::string ReadUpTo(std::size_t size, PtyRun& run) const {
        std::string got;
        auto deadline = Clock::now() + Patience;
        while (got.size() < size && Clock::now() < deadline) {
            char buf[4096];
            ssize_t n = read(Reader, buf, std::min(sizeof buf, size - got.size()));
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            else
                run.Drain();
        }
        return got;
    }
    // Fills the pipe, so that the first write of a save already finds no room.
    bool Fill(const fs::path& path) const {
        int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) return false;
        const std::string page(4096, 'x');
        while (write(writer, page.data(), page.size()) > 0) {
        }
        bool full = errno == EAGAIN;
        close(writer);
        return full;
    }
    // True once the writer has filled the pipe.
    bool WaitUntilWritten(PtyRun& run) const {
        auto deadline = Clock::now() + Patience;
        for (;;) {
            int queued = 0;
            if (ioctl(Reader, FIONREAD, &queued) == 0 && queued >= 4096) return true;
            if (Clock::now() > deadline) return false;
            run.Drain();
        }
    }
    int Reader = -1;
};

class FifoSaveTest : public PtyTest {
protected:
    // Unsaved work, then a save into the pipe that has filled it.
    void SaveIntoFull(PtyRun& run, const SmallFifo& fifo) {
        ASSERT_GE(fifo.Reader, 0) << strerror(errno);
        ASSERT_NO_FATAL_FAILURE(Start(run));
        ASSERT_NO_FATAL_FAILURE(StartNew(run));
        ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
        run.Send("/SAVE\rfifo\r");
        ASSERT_TRUE(fifo.WaitUntilWritten(run)) << run.Tail();
        // The name typed for it stays in view while the save waits.
        ASSERT_TRUE(run.WaitFor("):fifo")) << run.Tail();
    }

    // Ended by the signal, the work kept, the pipe left and nothing else.
    static void ExpectEndedByWithTheWorkKept(PtyRun& run, int sig) {
        EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == sig) << DescribeStatus(run.Status);
        ExpectNormalModes(run);
        std::string copy = "prconfig." + std::to_string(run.ChildPid()) + ".save";
        ExpectRecordFile(run.Dir / copy);
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(run.Dir)) left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"fifo", "sub", copy}));
        EXPECT_TRUE(fs::is_fifo(run.Dir / "fifo"));
    }
};

// A save into a pipe whose reader has gone fails with EPIPE and the run,
// its edits and the terminal go on as after any failed save.
TEST_F(FifoSaveTest, ASaveIntoAPipeWhoseReaderLeftFailsAndTheRunGoesOn) {
    PtyRun run;
    SmallFifo fifo(run.Dir / "fifo");
    ASSERT_NO_FATAL_FAILURE(SaveIntoFull(run, fifo));
    fifo.Close();
    ASSERT_TRUE(run.WaitFor("Could not save fifo: Broken pipe (error 32).")) << run.Tail();
    ASSERT_TRUE(run.WaitFor(PressAnyKey)) << run.Tail();
    run.Send(" ");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    ASSERT_NO_FATAL_FAILURE(SaveAs(run, run.Dir, "out.drv"));
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
    ExpectRecordFile(run.Dir / "out.drv");
}

// A save that waits on a pipe nobody drains gives way to a signal that
// ends the run: the run ends by it at once, the work kept elsewhere.
class BlockedSaveTest : public FifoSaveTest, public ::testing::WithParamInterface<int> {};

TEST_P(BlockedSaveTest, EndsByTheSignalWithTheWorkKept) {
    int sig = GetParam();
    PtyRun run;
    SmallFifo fifo(run.Dir / "fifo");
    ASSERT_NO_FATAL_FAILURE(SaveIntoFull(run, fifo));
    run.Signal(sig);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    ExpectEndedByWithTheWorkKept(run, sig);
}

INSTANTIATE_TEST_SUITE_P(Pty, BlockedSaveTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT), SignalName);

// Started with the signals that end a run blocked, as a supervisor or a
// script may start it, the program still hears them: a save waiting on a
// pipe gives way to one, the work kept.
TEST_F(FifoSaveTest, SignalsTheLauncherBlockedStillEndTheRun) {
    PtyRun run;
    run.Blocked = {SIGTERM, SIGINT, SIGHUP};
    SmallFifo fifo(run.Dir / "fifo");
    ASSERT_NO_FATAL_FAILURE(SaveIntoFull(run, fifo));
    run.Signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    ExpectEndedByWithTheWorkKept(run, SIGTERM);
}

bool StraceWorks() {
    return std::system("strace -qq -o /dev/null -- true >/dev/null 2>&1") == 0;
}

// The signal lands after the save last looked and before its write into a
// full pipe: a tracer holds the program in each stat of the pipe, and the
// signal comes while it is held. No interrupted write is left to notice it.
TEST_F(FifoSaveTest, ASignalJustBeforeTheWriteStillEndsTheSave) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    PtyRun run;
    const fs::path path = run.Dir / "fifo";
    SmallFifo fifo(path);
    ASSERT_GE(fifo.Reader, 0) << strerror(errno);
    ASSERT_TRUE(fifo.Fill(path)) << strerror(errno);
    // Run as the tracer's parent (-D), so that the program is the child here.
    run.Wrapper = {"strace", "-qq", "-D", "-o", "/dev/null", "-P", path.string(), "-e", "trace=newfstatat",
                   "-e", "inject=newfstatat:delay_exit=1000000"};
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Send("/SAVE\r" + path.string() + "\r");
    ASSERT_TRUE(run.WaitUntilHeldIn(SYS_newfstatat)) << run.Tail();
    run.Signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    ExpectEndedByWithTheWorkKept(run, SIGTERM);
}

// A signal that does not end the run, a resize, leaves a waiting save to
// finish once the pipe is read.
TEST_F(FifoSaveTest, AResizeDoesNotGiveUpAWaitingSave) {
    PtyRun run;
    SmallFifo fifo(run.Dir / "fifo");
    ASSERT_NO_FATAL_FAILURE(SaveIntoFull(run, fifo));
    run.Signal(SIGWINCH);
    std::string record = fifo.ReadUpTo(DriverRecordSize, run);
    ASSERT_EQ(record.size(), DriverRecordSize) << run.Tail();
    EXPECT_EQ(record.substr(offsetof(DriverRecord, Description) + 1, Description.size()), Description);
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    run.Send("/QUIT\ry");
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << DescribeStatus(run.Status);
}

// A real fault inside the program, made by a command that only a build for
// testing has: the terminal's modes come back and the work is kept.
TEST_F(PtyTest, AFaultRestoresTheTerminalAndKeepsTheWork) {
    PtyRun run;
    ASSERT_EQ(run.Start(PRCONFIG_FAULT_BINARY), "");
    ASSERT_TRUE(run.WaitFor(StartQuestion)) << run.Tail();
    ASSERT_NO_FATAL_FAILURE(StartNamed(run, StartName));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    run.Send("/FAULT\r");
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGSEGV) << DescribeStatus(run.Status);
    ExpectNormalModes(run);
    const std::string copy = std::string(StartName) + ".save";
    EXPECT_EQ(SaveFiles(run.Dir), std::set<std::string>{copy});
    ExpectRecordFile(run.Dir / copy);
    run.Drain();
    EXPECT_NE(run.Recent().find("prconfig ended by signal 11. Unsaved changes are in " + copy + "."),
              std::string_view::npos)
        << run.Tail();
}

// Every name in the working folder but the one each run has.
std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "sub") found.insert(e.path().filename().string());
    return found;
}

// An ending signal and, at once, a crash signal (or a second ending one),
// with unsaved work: however the two interleave with the rescue, exactly
// one file holds the work, whole, and the message names it. Of two ending
// signals, the first ends the run.
TEST_F(PtyTest, TwoSignalsAtOnceLeaveOneWholeRescue) {
    struct Pair {
        int First;
        int Second;
        bool EitherEnds;  // else the first
    };
    const Pair pairs[] = {{SIGTERM, SIGABRT, true}, {SIGHUP, SIGABRT, true}, {SIGTERM, SIGSEGV, true},
                          {SIGHUP, SIGTERM, false}};
    constexpr int Runs = 30;
    for (int i = 0; i < Runs; ++i) {
        const Pair& pair = pairs[i % std::size(pairs)];
        SCOPED_TRACE("run " + std::to_string(i) + ": " + sigabbrev_np(pair.First) + " then " +
                     sigabbrev_np(pair.Second));
        PtyRun run;
        ASSERT_NO_FATAL_FAILURE(Start(run));
        ASSERT_NO_FATAL_FAILURE(StartNew(run));
        ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
        run.Signal(pair.First);
        // Now and then a little later, so that the second lands at each
        // step of the rescue the first sets going.
        if (int wait = i % 5 * 200) usleep(static_cast<useconds_t>(wait));
        run.Signal(pair.Second);
        ASSERT_NO_FATAL_FAILURE(Finish(run));
        run.Drain();

        int sig = WIFSIGNALED(run.Status) ? WTERMSIG(run.Status) : 0;
        EXPECT_TRUE(sig == pair.First || (pair.EitherEnds && sig == pair.Second)) << DescribeStatus(run.Status);
        const std::string copy = "prconfig." + std::to_string(run.ChildPid()) + ".save";
        EXPECT_EQ(FilesIn(run.Dir), std::set<std::string>{copy});
        ExpectRecordFile(run.Dir / copy);
        EXPECT_NE(run.Everything().find("Unsaved changes are in " + copy + "."), std::string_view::npos) << run.Tail();
        EXPECT_EQ(run.Everything().find(copy + ".1"), std::string_view::npos) << run.Tail();
        if (HasFailure()) break;
    }
}

// A crash while a save's new file waits to be synced (a tracer holds the
// program there) leaves no temp file behind, and the work is kept.
TEST_F(PtyTest, ACrashDuringASaveLeavesNoTempFile) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(SaveHeldInFsync(run));
    ASSERT_EQ(FilesIn(run.Dir).size(), 1u) << "no temp file while the save waits";
    run.Signal(SIGABRT);
    ASSERT_NO_FATAL_FAILURE(Finish(run));

    EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGABRT) << DescribeStatus(run.Status);
    const std::string copy = "prconfig." + std::to_string(run.ChildPid()) + ".save";
    EXPECT_EQ(FilesIn(run.Dir), std::set<std::string>{copy});
    ExpectRecordFile(run.Dir / copy);
}

// A save that the disk holds up (a tracer holds the program in the save's
// first fsync) shows the name typed for it meanwhile, whatever the name
// leads to: typed ahead with the command, the keys are all taken before the
// screen is sent, so only the save's own update can show them.
TEST_F(PtyTest, ASaveHeldUpByTheDiskShowsTheNameTyped) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    enum class Target { New, Regular, HardLinked };
    const struct {
        const char* What;
        Target Kind;
    } cases[] = {{"a new file", Target::New}, {"a regular file", Target::Regular},
                 {"a file with two links", Target::HardLinked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        PtyRun run;
        const fs::path path = run.Dir / "out.drv";
        if (c.Kind != Target::New) std::ofstream(path) << "old";
        if (c.Kind == Target::HardLinked) fs::create_hard_link(path, run.Dir / "other.drv");
        ASSERT_NO_FATAL_FAILURE(SaveHeldInFsync(run));
        EXPECT_NE(run.ScreenRow(23).find("):out.drv"), std::string::npos) << "row 24: " << run.ScreenRow(23);
        // Ended by a signal: a sanitizer's leak check at a normal end
        // refuses to run under a tracer.
        run.Signal(SIGTERM);
        ASSERT_NO_FATAL_FAILURE(Finish(run));
    }
}

// Limits on the address space from where the C library no longer loads up
// to where the program starts: at each, memory runs out at another step of
// the start, and each must end with the message and the terminal as it was.
TEST_F(PtyTest, OutOfMemoryAtStartUpSaysSoAndLeavesTheTerminalAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs far more address space than a limit here leaves";
#endif
    ExpectOutOfMemoryBelowTheLeastThatWorks(LoadingOf(Binary), [&](unsigned long kib, std::string& what) {
        PtyRun run;
        run.AddressSpaceLimit = static_cast<rlim_t>(kib) << 10;
        run.CaptureStderr = true;
        EXPECT_EQ(run.Start(Binary), "");
        if (run.WaitFor(StartQuestion)) return LimitOutcome::Works;
        if (!run.Finish()) return what = "hangs", LimitOutcome::Other;
        std::string errors = run.ErrorOutput();
        what = DescribeStatus(run.Status) + ", standard error: " + errors;
        termios modes{};
        bool restored = run.Modes(modes) && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
        if (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 127 && LoaderGaveUp(errors))
            return LimitOutcome::NotLoaded;
        if (WIFSIGNALED(run.Status) && errors.empty()) return LimitOutcome::KilledUnheard;
        if (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 12 && errors == "prconfig: out of memory.\n" &&
            restored)
            return LimitOutcome::OutOfMemory;
        return LimitOutcome::Other;
    });
}

// The record would reach the user's own screen as control sequences.
TEST_F(PtyTest, ASaveToTheTerminalIsRefusedAndSendsItNothing) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    ASSERT_NO_FATAL_FAILURE(SaveFails(run, "/dev/tty", "Could not save /dev/tty: it is a terminal (error 1)."));
    EXPECT_EQ(run.Everything().find(std::string(64, '\0')), std::string_view::npos) << "the record was sent";
    ASSERT_NO_FATAL_FAILURE(Quit(run));
}

// Two runs on one file: neither overwrites what the other saved unasked.
TEST_F(PtyTest, TwoRunsOnOneFileAskBeforeOverwritingEachOther) {
    PtyRun first, second;
    const fs::path file = first.Dir / "shared.drv";
    std::string original(DriverRecordSize, '\0');
    original.replace(0, 5, "\x04orig");
    std::ofstream(file, std::ios::binary) << original;
    auto description = [&] { return ReadFile(file).substr(1, 4); };
    // Each save puts a new file in the old one's place. Only as much as
    // fits on row 20 after the longer name.
    const std::string changed = "has been replaced by another file";

    ASSERT_NO_FATAL_FAILURE(Start(first));
    first.Send("yshared.drv\r");
    ASSERT_TRUE(first.WaitFor(CommandList)) << first.Tail();
    ASSERT_NO_FATAL_FAILURE(Start(second));
    second.Send("y" + file.string() + "\r");
    ASSERT_TRUE(second.WaitFor(CommandList)) << second.Tail();

    ASSERT_NO_FATAL_FAILURE(ChangeDescription(second));
    second.Send("/SAVE\r\r");
    auto deadline = Clock::now() + Patience;
    while (description() != Description) {
        ASSERT_LT(Clock::now(), deadline) << "the second run did not save; " << second.Tail();
        second.Drain();
    }

    // No keeps the other run's work; the question comes at every save.
    for (std::string answer : {"n", "y"}) {
        first.Send("/SAVE\r\r");
        ASSERT_TRUE(first.WaitFor(changed)) << first.Tail();
        ASSERT_TRUE(first.WaitFor("Overwrite it (Y/N)?")) << first.Tail();
        first.Send(answer);
        ASSERT_TRUE(first.WaitFor(CommandList)) << first.Tail();
        EXPECT_EQ(description(), answer == "n" ? Description : "orig");
    }
    second.Send("/SAVE\r\r");
    ASSERT_TRUE(second.WaitFor(file.string() + " " + changed)) << second.Tail();

    second.Send("n");
    ASSERT_TRUE(second.WaitFor(CommandList)) << second.Tail();
    ASSERT_NO_FATAL_FAILURE(Quit(first));
    ASSERT_NO_FATAL_FAILURE(Quit(second));
    EXPECT_EQ(description(), "orig");
}

// The question before a save can wait as long as the user likes: a link
// retargeted meanwhile sends the save elsewhere, and what is remembered of
// each file must be where the bytes went, or a later save through another
// name overwrites another writer's work unasked.
TEST_F(PtyTest, ALinkRetargetedWhileTheQuestionWaitsLeavesEachFileKnownAsItIs) {
    PtyRun run;
    const fs::path dir = run.Dir;
    auto record = [](std::string_view description) {
        std::string bytes(DriverRecordSize, '\0');
        bytes[0] = static_cast<char>(description.size());
        bytes.replace(1, description.size(), description);
        return bytes;
    };
    // Rewritten where it is, as another editor might: the same file.
    auto rewrite = [&](const char* name, std::string_view description) {
        std::fstream(dir / name, std::ios::in | std::ios::out | std::ios::binary) << record(description);
    };
    auto description = [&](const char* name) { return ReadFile(dir / name).substr(1, 4); };
    std::ofstream(dir / "f.drv", std::ios::binary) << record("orig");
    fs::create_hard_link(dir / "f.drv", dir / "h.drv");
    fs::create_symlink("f.drv", dir / "l");

    ASSERT_NO_FATAL_FAILURE(Start(run));
    run.Send("yl\r");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    ASSERT_NO_FATAL_FAILURE(ChangeDescription(run));
    rewrite("f.drv", "othr");
    run.Send("/SAVE\r\r");
    ASSERT_TRUE(run.WaitFor("Overwrite it (Y/N)?")) << run.Tail();
    fs::remove(dir / "l");
    fs::create_symlink("g.drv", dir / "l");
    // The yes was about f.drv: where the name leads now is asked about.
    run.Send("y");
    ASSERT_TRUE(run.WaitFor("l now leads to another file")) << run.Tail();
    run.Send("y");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    ASSERT_EQ(description("g.drv"), Description);

    // Each file another writer changed afterwards is asked about, through
    // whichever name.
    rewrite("f.drv", "thrd");
    rewrite("g.drv", "four");
    for (const char* name : {"h.drv", "f.drv", "g.drv"}) {
        SCOPED_TRACE(name);
        run.Send(std::string("/SAVE\r") + name + "\r");
        ASSERT_TRUE(run.WaitFor(std::string(name) + " has changed")) << run.Tail();
        ASSERT_TRUE(run.WaitFor("Overwrite it (Y/N)?")) << run.Tail();
        run.Send("n");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }
    EXPECT_EQ(description("f.drv"), "thrd");
    EXPECT_EQ(description("g.drv"), "four");

    // A yes about one file is none about another: the link retargeted,
    // while the question waits, to the file whose overwrite was just refused.
    fs::remove(dir / "l");
    fs::create_symlink("f.drv", dir / "l");
    run.Send("/SAVE\rl\r");
    ASSERT_TRUE(run.WaitFor("l now leads to another file")) << run.Tail();
    ASSERT_TRUE(run.WaitFor("Overwrite it (Y/N)?")) << run.Tail();
    fs::remove(dir / "l");
    fs::create_symlink("g.drv", dir / "l");
    run.Send("y");
    ASSERT_TRUE(run.WaitFor("l has changed")) << run.Tail();
    // The question's row is as it was: only the line above it is new.
    EXPECT_EQ(run.ScreenRow(23).substr(0, 19), "Overwrite it (Y/N)?");
    run.Send("n");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    EXPECT_EQ(description("f.drv"), "thrd");
    EXPECT_EQ(description("g.drv"), "four");

    // The place is what a yes is about: a file put there meanwhile is
    // overwritten as the one asked about would have been, whatever inode
    // number the file system gave it.
    run.Send("/SAVE\rl\r");
    ASSERT_TRUE(run.WaitFor("l has changed")) << run.Tail();
    fs::rename(dir / "g.drv", dir / "keep.drv");
    std::ofstream(dir / "g.drv", std::ios::binary) << record("five");
    run.Send("y");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    EXPECT_EQ(description("g.drv"), Description);
    EXPECT_EQ(description("keep.drv"), "four");
    ASSERT_NO_FATAL_FAILURE(Quit(run));
}

// Key strings of terminals whose keys break the rules control sequences
// follow, pressed while a line is typed: the key types nothing and takes
// nothing after it.
struct OddKey {
    const char* Term;
    const char* Bytes;
};

void PrintTo(const OddKey& k, std::ostream* os) { *os << k.Term; }

class OddKeyTest : public PtyTest, public ::testing::WithParamInterface<OddKey> {};

TEST_P(OddKeyTest, TypesNothingAndTakesNothingAfterIt) {
    PtyRun run;
    run.Term = GetParam().Term;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    run.Send("<DESC>\r");
    ASSERT_TRUE(run.WaitFor("New:")) << run.Tail();
    run.Send(std::string("a") + GetParam().Bytes + "bcd\r");
    ASSERT_TRUE(run.WaitFor("Is this acceptable (Y/N)?")) << run.Tail();
    run.Send("y");
    ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    ASSERT_NO_FATAL_FAILURE(SaveAs(run, run.Dir, "keys.drv"));
    std::string record = ReadFile(run.Dir / "keys.drv");
    EXPECT_EQ(record.substr(offsetof(DriverRecord, Description), 5), "\x04" "abcd");
    ASSERT_NO_FATAL_FAILURE(Quit(run));
}

INSTANTIATE_TEST_SUITE_P(Pty, OddKeyTest,
                         ::testing::Values(OddKey{"linux", "\x1b[[A"}, OddKey{"rxvt-unicode", "\x1b[3$"},
                                           OddKey{"cons25", "\x1b[M"}),
                         [](const ::testing::TestParamInfo<OddKey>& p) {
                             std::string name = p.param.Term;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

namespace {

// Typed keys and, in the same write, what a terminal sends that is no key
// (a paste's end, a focus, mouse or status report, a title string): the
// screen shows the keys though nothing more comes.
TEST_F(PtyTest, KeysReadWithAReportAfterThemAreShownAtOnce) {
    PtyRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    const std::string sent[] = {"\x1b[200~qz\x1b[201~", "qz\x1b[I", "qz\x1b[M !!", "qz\x1b]0;x\x07", "qz\x1b[0n"};
    for (const std::string& keys : sent) {
        SCOPED_TRACE(testing::PrintToString(keys));
        run.Send("<DESC>\r");
        ASSERT_TRUE(run.WaitFor("New:")) << run.Tail();
        run.Send(keys);
        ASSERT_TRUE(run.WaitFor("New:qz")) << run.Tail();
        run.Send("\r");
        ASSERT_TRUE(run.WaitFor("Is this acceptable (Y/N)?")) << run.Tail();
        run.Send("n");
        ASSERT_TRUE(run.WaitFor(CommandList)) << run.Tail();
    }
    ASSERT_NO_FATAL_FAILURE(Quit(run));
}

// A signal that comes while the screen is being sent, after the last look
// at the signals and before the wait for keys, still ends the wait at once:
// a tracer holds the program in each write to the terminal, and the signal
// lands while it is held. No key follows to wake a wait that missed it.
class SignalDuringUpdateTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringUpdateTest, EndsTheRunWithoutAKey) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    int sig = GetParam();
    PtyRun run;
    run.Wrapper = {"strace", "-qq", "-D", "-o", "/dev/null", "-e", "trace=write",
                   "-e", "inject=write:delay_exit=300000"};
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_NO_FATAL_FAILURE(StartNew(run));
    // Let the writes of the start-up screen pass, so that the one held is
    // the update after the key.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
         std::chrono::steady_clock::now() < until;)
        run.Drain();
    run.Send("b");
    ASSERT_TRUE(run.WaitUntilHeldIn(SYS_write)) << run.Tail();
    run.Signal(sig);
    ASSERT_NO_FATAL_FAILURE(Finish(run));
    EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == sig) << DescribeStatus(run.Status);
}

INSTANTIATE_TEST_SUITE_P(Pty, SignalDuringUpdateTest, ::testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGALRM), SignalName);

}  // namespace
