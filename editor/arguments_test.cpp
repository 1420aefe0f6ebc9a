// The real program given arguments: each answer on its own stream with its
// own status, and never a terminal set up first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Usage =
    "usage: prconfig\n"
    "prconfig takes no arguments: it asks for the driver file at start-up.\n"
    "The manual is man prconfig; prdriver shows, builds, compares and checks\n"
    "driver files as text (man prdriver).\n";

struct Outcome {
    // WaitStatus returns -1 for a program killed by a signal; exit statuses run from 0 to 255, so
    // the two cannot be mixed up.
    int Status = -1;  // exit status, or -1 when it did not exit normally
    std::string Out, Err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reaps the child, calling waitpid again when a signal handled by the test process interrupts it.
// It must be called once for a child, since a reaped pid can no longer be waited for.
int WaitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program named by PRCONFIG_BINARY in one of two settings, without a terminal or on a
// pseudo-terminal, and hands back an Outcome to compare. Output captured in files goes to a new
// directory for each test, so no test can read what another left.
class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binary = std::getenv("PRCONFIG_BINARY");
        // The skip returns from SetUp at once and the test body does not run, but TearDown still
        // does, with Dir empty.
        if (binary == nullptr) GTEST_SKIP() << "PRCONFIG_BINARY is not set";
        Binary = binary;
        char pattern[] = "/tmp/prconfig-args-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
        Dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Dir is empty when SetUp ended early, and then there is nothing to remove. The error_code
        // overload reports a failed removal through ec instead of throwing.
        if (!Dir.empty()) fs::remove_all(Dir, ec);
    }

    // The pointers returned point into the strings of args, so the caller must keep that vector
    // alive and unchanged until the program has been started. The binary's path goes in front as
    // argv[0], and the null pointer ends the list as exec requires.
    std::vector<char*> Argv(std::vector<std::string>& args) {
        args.insert(args.begin(), Binary);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return argv;
    }

    // Standard output and error to files (or output to `out`), input from
    // /dev/null, and a TERM that would let a terminal be set up.
    Outcome WithoutTerminal(std::vector<std::string> args, const std::string& out = "") {
        std::string outPath = out.empty() ? (Dir / "out").string() : out;
        std::string errPath = (Dir / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv = Argv(args);
        char term[] = "TERM=xterm";
        // The child gets this environment and nothing else, so settings of the shell that runs the
        // tests cannot change the result.
        char* envp[] = {term, nullptr};
        pid_t pid;
        Outcome run;
        int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself rather than setting errno, so strerror is
        // given its result.
        if (spawned != 0) {
            ADD_FAILURE() << "posix_spawn: " << strerror(spawned);
            return run;
        }
        run.Status = WaitStatus(pid);
        // A path chosen by the caller is not read back: /dev/full, which one test passes, would
        // deliver zero bytes without end.
        if (out.empty()) run.Out = ReadFile(outPath);
        run.Err = ReadFile(errPath);
        return run;
    }

    // All three standard streams on a pseudo-terminal; Out holds all that
    // reached it.
    Outcome OnTerminal(std::vector<std::string> args) {
        Outcome run;
        int master = -1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        // Everything the child needs is built before the fork, so that between fork and execve it
        // allocates no memory.
        std::vector<char*> argv = Argv(args);
        char term[] = "TERM=xterm";
        char* envp[] = {term, nullptr};
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) {
            ADD_FAILURE() << "forkpty: " << strerror(errno);
            return run;
        }
        if (pid == 0) {
            execve(argv[0], argv.data(), envp);
            // Reached only when execve fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process, and 127 then shows up as the
            // status.
            _exit(127);
        }
        // Read until the program has closed its side (EIO), with a bound
        // for a program that waits for keys instead of ending.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // The 100 ms limit brings a silent program back to the deadline test below; without it
            // poll could block for good.
            if (poll(&p, 1, 100) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) {
                    run.Out.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end; it sent: " << run.Out;
                // The killed program is still reaped below, and its Status becomes -1.
                kill(pid, SIGKILL);
                break;
            }
        }
        run.Status = WaitStatus(pid);
        // The master side is closed only after the program has been reaped: closing it earlier
        // would hang up the terminal and could end the program with SIGHUP instead of its own
        // status.
        close(master);
        return run;
    }

    std::string Binary;
    fs::path Dir;
};

TEST_F(ArgumentsTest, EachArgumentHasItsAnswerStreamAndStatus) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Out, Err;
    };
    // An option counts only when spelled exactly and given alone: --Help, or --help with a second
    // word, gets the usage text on standard error and status 2. An empty string is an argument
    // like any other, so it does not start the editor.
    const Case cases[] = {
        {{"--help"}, 0, Usage, ""},
        {{"--version"}, 0, "prconfig 2.10\n", ""},
        {{"driver.drv"}, 2, "", Usage},
        {{""}, 2, "", Usage},
        {{"-h"}, 2, "", Usage},
        {{"--"}, 2, "", Usage},
        {{"--Help"}, 2, "", Usage},
        {{"--help", "extra"}, 2, "", Usage},
        {{"--version", "--help"}, 2, "", Usage},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.Args) shown += " '" + a + "'";
        SCOPED_TRACE("prconfig" + shown);
        Outcome run = WithoutTerminal(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
}

TEST_F(ArgumentsTest, NoArgumentStartsTheEditor) {
    // Without a terminal it gets as far as refusing to set one up.
    Outcome run = WithoutTerminal({});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err, "");
    EXPECT_EQ(run.Err.find("usage"), std::string::npos) << run.Err;
}

TEST_F(ArgumentsTest, AnswerThatCannotBeWrittenFails) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // Every write to /dev/full fails with ENOSPC, and the program is expected to pass that
        // error number on as its exit status.
        Outcome run = WithoutTerminal({option}, "/dev/full");
        EXPECT_EQ(run.Status, ENOSPC);
        EXPECT_EQ(run.Err, "prconfig: cannot write to standard output: " + std::string(strerror(ENOSPC)) + "\n");
    }
}

TEST_F(ArgumentsTest, TerminalIsLeftAloneOnAnArgument) {
    // Only the plain text reaches the terminal: no mode, screen or cursor
    // sequence before or after it.
    auto crlf = [](std::string text) {
        // A terminal sends each newline as carriage return and newline. The step of 2 passes both:
        // in "a\nb" the newline is found at 1, the insertion moves it to 2, and the search goes on
        // at 3. A smaller step would find the same newline again without end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
        return text;
    };
    Outcome wrong = OnTerminal({"driver.drv"});
    EXPECT_EQ(wrong.Status, 2);
    // The usage text goes to standard error, but here both output streams are the terminal, so it
    // arrives in Out.
    EXPECT_EQ(wrong.Out, crlf(Usage));
    Outcome version = OnTerminal({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, crlf("prconfig 2.10\n"));
}

}  // namespace
