// Test support: the real program in a real terminal. Each session is its
// own tmux server on a private socket, so tests can run side by side.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// What the pane shows: the text of each row and which of its columns are bold.
struct PaneScreen {
    std::vector<std::string> Text;         // UTF-8, trailing blanks removed
    std::vector<std::vector<bool>> Bold;  // one flag per column

    // Rows count from 1, as on the editor's screen; a row past the end is blank.
    std::string Row(int row) const {
        auto i = static_cast<std::size_t>(row - 1);
        return row >= 1 && i < Text.size() ? Text[i] : std::string();
    }
    // One letter a column: B for bold, . for normal.
    std::string BoldMask(int row) const {
        std::string mask;
        auto r = static_cast<std::size_t>(row - 1);
        if (row >= 1 && r < Bold.size())
            for (bool b : Bold[r]) mask += b ? 'B' : '.';
        return mask;
    }
    std::string Dump() const {
        std::string out = "\n";
        for (std::size_t i = 0; i < Text.size(); ++i)
            out += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + Text[i] + "\n";
        return out;
    }
};

// Reads `capture-pane -p -e`: SGR sequences carry from row to row; bold is
// attribute 1, cleared by 0, 22 or an empty list.
inline PaneScreen ParseCapture(const std::string& raw) {
    PaneScreen screen;
    bool bold = false;
    std::string text;
    std::vector<bool> flags;
    auto endRow = [&] {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
            flags.pop_back();
        }
        screen.Text.push_back(text);
        screen.Bold.push_back(flags);
        text.clear();
        flags.clear();
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(raw[i]);
        if (ch == '\n') {
            endRow();
        } else if (ch == 0x1b && i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7e)) ++end;
            if (end < raw.size() && raw[end] == 'm') {
                std::string params = raw.substr(i + 2, end - i - 2);
                for (std::size_t start = 0;;) {
                    std::size_t semi = params.find(';', start);
                    std::string p = params.substr(start, semi == std::string::npos ? semi : semi - start);
                    if (p == "38" || p == "48") break;  // a colour's own numbers follow
                    if (p == "1") bold = true;
                    if (p.empty() || p == "0" || p == "22") bold = false;
                    if (semi == std::string::npos) break;
                    start = semi + 1;
                }
            }
            i = end;
        } else {
            text += static_cast<char>(ch);
            if ((ch & 0xC0) != 0x80) flags.push_back(bold);
        }
    }
    if (!text.empty()) endRow();
    return screen;
}

struct CommandOutput {
    int Status = -1;
    std::string Out;
};

// Runs a program with the given environment and returns what it printed.
inline CommandOutput RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    CommandOutput result;
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;  // the tmux server must not keep the pipe open
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) result.Out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    return result;
}

inline bool TmuxAvailable() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && access((dir + "/tmux").c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

class TmuxSession {
public:
    // Only a bound for a program that hangs; a loaded machine (a sanitizer
    // build, the whole suite at once) can take seconds over one step.
    static constexpr auto Timeout = std::chrono::seconds(15);

    TmuxSession() {
        static int count = 0;
        Socket = "prconfig-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        char root[] = "/tmp/prconfig-e2e-XXXXXX";
        if (mkdtemp(root) == nullptr) return;
        Root = root;
        Folder = Root + "/work";
        std::filesystem::create_directory(Folder);
        // Set before the pane exists, so it is 80 x 25 from the start and
        // keeps its last screen and exit status once the program ends.
        std::ofstream(Root + "/tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            if (var.rfind("TMUX", 0) == 0 || var.rfind("LC_", 0) == 0 || var.rfind("LANG", 0) == 0) continue;
            ClientEnv.push_back(var);
        }
        ClientEnv.push_back("LC_ALL=C.UTF-8");
    }
    ~TmuxSession() {
        Stop();
        if (!Root.empty()) std::filesystem::remove_all(Root);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts the program at 80 x 25 with a known environment; TERM is the
    // one the program sees.
    ::testing::AssertionResult Start(const std::string& term = "screen") {
        Stop();
        const char* binary = std::getenv("PRCONFIG_BINARY");
        if (binary == nullptr || Root.empty()) return ::testing::AssertionFailure() << "no binary or folder";
        std::vector<std::string> args{"-f", Root + "/tmux.conf", "new-session", "-d", "-s", "e2e", "-x", "80",
                                      "-y", "25", "-c", Folder, "env", "-i", "TERM=" + term, "LC_ALL=C.UTF-8",
                                      "PATH=/usr/bin:/bin"};
        // A sanitizer build needs its settings, the leak suppressions above all.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
        // A shell stays behind the program and names its status in the pane's
        // title: tmux takes the title after all the program wrote, so once it
        // is there the last screen is whole. A pane left to die instead may
        // lose its last output to a race between the end of the terminal and
        // the end of the process.
        // The shell's own word on a program ended by a signal goes nowhere
        // (dash would say it on the terminal whatever its standard error).
        args.insert(args.end(), {"bash", "-c",
                                 "exec 3>&2 2>/dev/null; \"$0\" 2>&3 3>&-; "
                                 "printf '\\033]2;exit %s\\033\\\\' $?; exec sleep 86400",
                                 binary});
        CommandOutput r = Tmux(args);
        if (r.Status != 0) return ::testing::AssertionFailure() << "tmux new-session failed";
        Running = true;
        SocketPath = Show("#{socket_path}");
        return ::testing::AssertionSuccess();
    }

    void Stop() {
        if (!Running) return;
        int program = ProgramPid();
        std::string image = program > 0 ? ImageOf(program) : "";
        Tmux({"kill-server"});
        // The server leaves its socket behind.
        if (!SocketPath.empty()) unlink(SocketPath.c_str());
        Running = false;
        // The hangup ends the program at once; a leak check that the hangup's
        // SIGCONT cut into can hang it for good, so it is not left behind.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (program > 0 && ImageOf(program) == image && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (program > 0 && ImageOf(program) == image) kill(program, SIGKILL);
    }

    // Named keys such as Enter, Up, C-h.
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "e2e"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    void Type(const std::string& text) { Tmux({"send-keys", "-t", "e2e", "-l", "--", text}); }
    // A line typed and ended with Enter.
    void Line(const std::string& text) {
        if (!text.empty()) Type(text);
        Keys({"Enter"});
    }

    PaneScreen Capture() { return ParseCapture(Tmux({"capture-pane", "-p", "-e", "-t", "e2e"}).Out); }

    // The screen as the program left it, once it has ended.
    PaneScreen CaptureAfterExit() {
        WaitExit();
        return Capture();
    }

    std::string Show(const std::string& format) {
        std::string out = Tmux({"display-message", "-p", "-t", "e2e", format}).Out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    ::testing::AssertionResult WaitFor(const std::function<bool(const PaneScreen&)>& ready,
                                       const std::string& what) {
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        PaneScreen screen;
        for (;;) {
            screen = Capture();
            if (ready(screen)) return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ::testing::AssertionFailure() << "timed out waiting for " << what << "; the pane shows:"
                                             << screen.Dump();
    }
    ::testing::AssertionResult WaitRow(int row, const std::string& text) {
        return WaitFor([&](const PaneScreen& s) { return s.Row(row) == text; },
                       "row " + std::to_string(row) + " to read \"" + text + "\"");
    }

    void Resize(int columns, int rows) {
        Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // To the program itself: the pane runs it in place of its first process.
    // To the program, the child of the shell that waits for it.
    void Signal(int sig) {
        if (int pid = ProgramPid(); pid > 0) kill(pid, sig);
    }

    // The program's exit status once it has ended, or -1 if it did not end in time.
    int WaitExit() {
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string title = Show("#{pane_title}");
            if (title.rfind("exit ", 0) == 0) return std::atoi(title.c_str() + 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::vector<std::uint8_t> ReadFile(const std::string& name) const {
        std::ifstream in(Folder + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string Folder;

private:
    // The program while it runs (the shell's child), else 0.
    int ProgramPid() {
        std::string shell = Show("#{pane_pid}");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        int pid = 0;
        return children >> pid ? pid : 0;
    }
    // What a process runs, empty once it has ended (a zombie has none).
    static std::string ImageOf(int pid) {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    }

    CommandOutput Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", Socket});
        return RunCommand(args, ClientEnv);
    }

    std::string Socket;
    std::string SocketPath;
    std::string Root;
    std::vector<std::string> ClientEnv;
    bool Running = false;
};
