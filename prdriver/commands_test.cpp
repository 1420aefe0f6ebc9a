// The real prdriver binary: exit statuses, messages, and git diffing
// drivers through it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver/driver_record.h"
#include "prdriver/text_form.h"
#include "testing/memory_limits.h"
#include "testing/tmux_session.h"

namespace {

// Status and Signal exclude each other: a normal end sets Status and leaves Signal 0, a signal
// sets Signal and leaves Status -1.
struct RunResult {
    int Status = -1;  // -1 when a signal ended it
    int Signal = 0;
    std::string Out, Err;
};

// Test support: a folder of fixtures and a shell to run prdriver in it.
struct Prdriver : testing::Test {
    std::filesystem::path dir;

    // Gives each test a new folder with the same eight fixtures. One record is changed step by
    // step and written in between, so the order matters: other.drv is typical.drv with a few more
    // changes, and ClearDriver marks where a fixture starts afresh.
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it made in place of the X's.
        char templ[] = "/tmp/prdriver-test.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        DriverRecord r;
        ClearDriver(r);
        WriteRecord("new.drv", r);
        // The literal is split because a hex escape takes all the hex digits after it: unsplit,
        // the E would become part of the number. The F below is split for the same reason.
        Assign(r.Codes[27].BeginSeq, "\x1b" "E");
        SetMark(r.Codes[27], 27);
        WriteRecord("typical.drv", r);
        Assign(r.Description, "Nine pins");
        // Together with the description and the end sequence of A, this makes three differences
        // from typical.drv: one field changed and two added.
        Assign(r.Codes[27].BeginSeq, "\x1b" "F");
        Assign(r.Codes['A'].EndSeq, "a");
        SetMark(r.Codes['A'], 'A');
        WriteRecord("other.drv", r);
        ClearDriver(r);
        // From here to odd.drv, each line makes something check reports. 300 is more than an entry
        // number can be, and is neither 0 nor 65.
        SetMark(r.Codes['A'], 300);
        Assign(r.Codes['A'].BeginSeq, "a");
        SetMark(r.Codes[0], 1);
        // Only the length is set, past the capacity of 40; the content stays zero.
        r.Init.BeginSeq.Length = 50;
        Assign(r.Init.EndSeq, "e");
        // A byte behind a length of 0: the sequence is empty by its length but not zero
        // throughout.
        r.Fini.EndSeq.Content[3] = 'f';
        SetMark(r.Codes['B'], 'B');
        // Set without a mark, which check tells as a note and not as a problem.
        Assign(r.Codes['C'].EndSeq, "c");
        WriteRecord("odd.drv", r);
        WriteFile("short.drv", std::string(100, '\0'));
        ClearDriver(r);
        Assign(r.Fini.BeginSeq, "\x0c");
        // 21,740 bytes of record and 60 more make 21,800, the length the messages below name.
        WriteFile("long.drv", Bytes(r) + std::string(60, 'x'));
        // As the editor leaves entry 0 when given a sequence: unmarked.
        ClearDriver(r);
        Assign(r.Codes[0].BeginSeq, "\x01");
        WriteRecord("zero.drv", r);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The record's memory as it stands is the file format, so the fixtures need no writer of their
    // own.
    static std::string Bytes(const DriverRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    void WriteRecord(const std::string& name, const DriverRecord& r) { WriteFile(name, Bytes(r)); }
    void WriteFile(const std::string& name, const std::string& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a command can read the file.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Names starting with a dot are included, so a temporary file left by a save shows up here.
    std::set<std::string> Files() {
        std::set<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(dir)) files.insert(e.path().filename());
        return files;
    }
    std::string ReadFile(const std::string& name) {
        // A missing file reads as an empty string; tests that care whether it exists ask that
        // apart.
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs a shell command line in the folder, $P standing for prdriver.
    RunResult Run(const std::string& line) {
        // The braces put the whole line, pipes and all, under the two redirections; a redirection
        // inside the line still wins for its own command. The line must not end in a semicolon, as
        // one is added.
        std::string command = "cd '" + dir.string() + "' && P='" PRDRIVER_BINARY "' && { " + line +
                              "; } >.out 2>.err";
        int status = std::system(command.c_str());
        RunResult r;
        // This is how the shell itself ended. A command killed inside the line normally shows as a
        // status of 128 plus the signal number; Signal is set when the shell was killed or had
        // replaced itself by exec.
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.Out = ReadFile(".out");
        r.Err = ReadFile(".err");
        // Removed so that Files() lists just what the test and prdriver made.
        std::filesystem::remove(dir / ".out");
        std::filesystem::remove(dir / ".err");
        return r;
    }
};

const std::string Header = std::string(TextHeader) + "\n";

TEST_F(Prdriver, StatusesAndMessages) {
    // In the order Findings gives them: <INIT>, <FINI>, then the entries by number. Entry 0
    // appears twice, for its mark and for being marked while empty.
    const std::string odd_problems =
        "odd.drv: <INIT> length 50 is over its capacity of 40\n"
        "odd.drv: <INIT>[end] is not empty; the editor never sets it\n"
        "odd.drv: <FINI>[end] keeps bytes past its length 0; the editor never sets it\n"
        "odd.drv: <0> is marked (mark 1); the editor never marks entry 0\n"
        "odd.drv: <0> is marked with both sequences empty\n"
        "odd.drv: A mark 300 is neither 0 nor 65\n"
        "odd.drv: B is marked with both sequences empty\n"
        "odd.drv: note: C is not marked, so the editor does not list it, but a sequence is not empty\n";
    // What a run of n zero bytes looks like in the text form.
    auto zeros = [](int n) {
        std::string codes;
        for (int i = 0; i < n; ++i) codes += "<0>";
        return codes;
    };
    // The cases run in order in one folder, and some use files that earlier ones made: one.drv and
    // big.drv are each read again by the case after. big.drv has 87,277 bytes, one more than the
    // 21,740 of a record and 65,536 of tail that are read, so textconv reports one more byte.
    struct Case {
        std::string line;
        int status;
        std::string out;  // exact
        std::string err;  // exact
    } cases[] = {
        {"$P --version", 0, "prdriver 2.10\n", ""},
        {"$P", 2, "", "prdriver: no command given; see prdriver --help\n"},
        {"$P frob x", 2, "", "prdriver: unknown command \"frob\"; see prdriver --help\n"},
        {"$P show", 2, "", "prdriver: show takes one FILE; see prdriver --help\n"},
        {"$P show a b", 2, "", "prdriver: show takes one FILE; see prdriver --help\n"},
        {"$P show -x", 2, "", "prdriver: unknown option -x; see prdriver --help\n"},
        {"$P build t", 2, "", "prdriver: build takes a TEXT and a FILE; see prdriver --help\n"},
        {"$P diff a", 2, "", "prdriver: diff takes two files, A and B; see prdriver --help\n"},
        {"$P check", 2, "", "prdriver: check takes one FILE or more; see prdriver --help\n"},
        {"$P show missing.drv", 2, "", "prdriver: missing.drv: No such file or directory\n"},
        {"$P show \"$(printf 'a\\033[2Jb\\nc\\351')\"", 2, "", "prdriver: a?[2Jb?c?: No such file or directory\n"},
        {"$P show short.drv", 2, "", "prdriver: short.drv: 100 bytes, shorter than a driver (21,740)\n"},
        {"printf x >one.drv && $P show one.drv", 2, "", "prdriver: one.drv: 1 byte, shorter than a driver (21,740)\n"},
        {"$P check - <one.drv", 1, "standard input: 1 byte, not 21,740\n", ""},
        {"$P show .", 2, "", "prdriver: .: Is a directory\n"},
        {"$P show long.drv", 0, Header + "<FINI>: <12>\n",
         "prdriver: long.drv: 21,800 bytes; the editor reads only the first 21,740\n"},
        {"$P show - <typical.drv", 0, Header + "<27>[beg]: <27>E\n", ""},
        {"$P -- show typical.drv", 0, Header + "<27>[beg]: <27>E\n", ""},
        {"$P show typical.drv >/dev/full", 2, "", "prdriver: standard output: No space left on device\n"},
        {"$P diff typical.drv typical.drv", 0, "", ""},
        {"$P diff typical.drv other.drv", 1,
         "+<DESC>: Nine pins\n-<27>[beg]: <27>E\n+<27>[beg]: <27>F\n+A[end]: a\n", ""},
        {"$P diff other.drv new.drv", 1, "-<DESC>: Nine pins\n-<27>[beg]: <27>F\n-A[end]: a\n", ""},
        {"$P diff typical.drv missing.drv", 2, "", "prdriver: missing.drv: No such file or directory\n"},
        {"$P textconv typical.drv", 0, Header + "<27>[beg]: <27>E\n", ""},
        {"$P textconv short.drv", 0,
         "# 100 bytes, not 21,740: not a driver\n# byte 0: " + zeros(32) + "\n# byte 32: " + zeros(32) +
             "\n# byte 64: " + zeros(32) + "\n# byte 96: " + zeros(4) + "\n",
         ""},
        {"$P textconv long.drv", 0,
         "# 21,800 bytes, not 21,740: a driver in the first 21,740, then the bytes past it\n" + Header +
             "<FINI>: <12>\n# byte 21,740: " + std::string(32, 'x') + "\n# byte 21,772: " + std::string(28, 'x') +
             "\n",
         ""},
        {"$P textconv missing.drv", 2, "", "prdriver: missing.drv: No such file or directory\n"},
        {"head -c 21740 long.drv >cut.drv && $P diff cut.drv long.drv", 0,
         "the bytes past the record differ (A: none, B: 60 bytes)\n",
         "prdriver: long.drv: 21,800 bytes; the editor reads only the first 21,740\n"},
        {"head -c 87277 /dev/zero >big.drv && $P textconv big.drv | tail -n 1", 0, "# 1 more byte follows\n", ""},
        // Past the bound a pipe's length is not known, so it cannot be said to differ.
        {"cat big.drv | $P diff big.drv - 2>/dev/null", 0, "", ""},
        {"$P check new.drv typical.drv other.drv zero.drv", 0, "", ""},
        {"$P check odd.drv short.drv - <long.drv", 1,
         odd_problems + "short.drv: 100 bytes, not 21,740\nstandard input: 21,800 bytes, not 21,740\n", ""},
        {"$P check missing.drv odd.drv", 2, odd_problems, "prdriver: missing.drv: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.line);
        EXPECT_EQ(r.Status, c.status) << c.line;
        EXPECT_EQ(r.Out, c.out) << c.line;
        EXPECT_EQ(r.Err, c.err) << c.line;
    }
    // The help text is not in the table: its start and one phrase are checked, and the whole is
    // then used as the expected error below.
    RunResult help = Run("$P --help");
    EXPECT_EQ(help.Status, 0);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(help.Out.rfind("usage: prdriver show FILE\n", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("2 for usage errors, file trouble, errors in a\ntext and running out of memory"),
              std::string::npos) << help.Out;
    // The last line has a valid command and operand, yet is refused, since all arguments are
    // looked at before a command runs.
    for (const char* line : {"$P --help extra", "$P --version x", "$P show typical.drv --help"}) {
        RunResult r = Run(line);
        EXPECT_EQ(r.Status, 2) << line;
        EXPECT_EQ(r.Out, "") << line;
        // A wrong use of these options prints the same usage, but to standard error and with
        // status 2.
        EXPECT_EQ(r.Err, help.Out) << line;
    }
}

TEST_F(Prdriver, BuildGivesBackEveryFileThroughPipes) {
    // odd.drv matters most here: its wrong marks, its length over the capacity and its byte behind
    // a length of 0 must all survive the way through text.
    for (const char* name : {"new.drv", "typical.drv", "odd.drv"}) {
        // The shell gives the status of the last command in a pipe, build; a failing show would be
        // noticed by the comparison of the bytes.
        RunResult r = Run(std::string("$P show ") + name + " | $P build - copy.drv");
        EXPECT_EQ(r.Status, 0) << name << r.Err;
        EXPECT_EQ(ReadFile("copy.drv"), ReadFile(name)) << name;
        // The same way round through a named text and standard output, which build writes directly
        // instead of replacing a file.
        r = Run(std::string("$P show ") + name + " >t.txt && $P build t.txt - >copy2.drv");
        EXPECT_EQ(r.Status, 0) << name << r.Err;
        EXPECT_EQ(ReadFile("copy2.drv"), ReadFile(name)) << name;
    }
}

TEST_F(Prdriver, BuildOnABadTextWritesNothing) {
    WriteFile("bad.txt", Header + "<27>[beg]: <27>F\nZ: 1\n");
    // A mode that a new file would not get under the common umask of 022, which gives 0644;
    // finding it after the save shows that it was carried over.
    chmod((dir / "typical.drv").c_str(), 0640);
    std::string before = ReadFile("typical.drv");
    RunResult r = Run("$P build bad.txt typical.drv");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "prdriver: bad.txt:3:1: unknown key \"Z\"\n");
    EXPECT_EQ(ReadFile("typical.drv"), before);
    // The same with a name that does not exist yet: the failed build must not create it.
    r = Run("$P build bad.txt fresh.drv");
    EXPECT_EQ(r.Status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.drv"));

    // A good text replaces the file and keeps its mode, as the editor's save does.
    WriteFile("good.txt", Header + "<27>[beg]: <27>F\n");
    r = Run("$P build good.txt typical.drv");
    EXPECT_EQ(r.Status, 0) << r.Err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "typical.drv").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Entry 27 starts at 236 + 84 * 27 = 2504. The five bytes are the mark 27, low byte first, the
    // length 2, and the sequence, escape and F. The count 5 is given because the zero byte would
    // otherwise end the string.
    EXPECT_EQ(ReadFile("typical.drv").substr(236 + 84 * 27, 5), std::string("\x1b\0\x02\x1b" "F", 5));
    // The text is good here, so the failure comes from the save, and the message names FILE and
    // not TEXT.
    r = Run("$P build good.txt missing/x.drv");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "prdriver: missing/x.drv: could not save: No such file or directory\n");
    // Only the files made above: no temporary file left behind.
    EXPECT_EQ(Files(), (std::set<std::string>{"bad.txt", "good.txt", "long.drv", "new.drv", "odd.drv", "other.drv",
                                              "short.drv", "typical.drv", "zero.drv"}));
}

// A name of one of its own descriptors is written through, as "-" is:
// appended to under >>, fed into a pipe, never replaced by a new file.
TEST_F(Prdriver, BuildWritesThroughADescriptorItIsNamed) {
    // Builds to the same bytes as typical.drv, which therefore serves as the expected record.
    WriteFile("t.txt", Header + "<27>[beg]: <27>E\n");
    const std::string record = ReadFile("typical.drv");
    // Under >> the record must follow "old". With 0<> the file is opened neither cut nor for
    // appending, so writing starts at its first byte and the record covers "old". The link out.drv
    // made by one case is used again by the last.
    struct Case {
        std::string line;
        std::string log;  // what log.bin then holds; empty: standard output is checked
    } cases[] = {
        {"$P build t.txt - >>log.bin", "old" + record},
        {"$P build t.txt /dev/stdout >>log.bin", "old" + record},
        {"$P build t.txt /dev/stderr 2>>log.bin", "old" + record},
        {"$P build t.txt /dev/fd/3 3>>log.bin", "old" + record},
        {"$P build t.txt /proc/self/fd/3 3>>log.bin", "old" + record},
        {"$P build t.txt /dev/stdin 0<>log.bin", record},
        {"$P build t.txt /dev/stdout | wc -c", ""},
        // Other spellings of the same descriptor, and a link to one.
        {"$P build t.txt //dev/./stdout >>log.bin", "old" + record},
        {"cd /tmp && $P build $OLDPWD/t.txt ../dev/./stdout >>$OLDPWD/log.bin", "old" + record},
        {"ln -sf /dev/stdout out.drv && $P build t.txt out.drv >>log.bin", "old" + record},
        {"$P build t.txt out.drv | wc -c", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from the same three bytes, so both appending and overwriting can be
        // told from the content.
        WriteFile("log.bin", "old");
        struct stat before {}, after {};
        ASSERT_EQ(stat((dir / "log.bin").c_str(), &before), 0);
        RunResult r = Run(c.line);
        EXPECT_EQ(r.Status, 0) << c.line << ": " << r.Err;
        ASSERT_EQ(stat((dir / "log.bin").c_str(), &after), 0);
        // A save by replacement would put a new file under the name, with another inode number;
        // the same number means the open file was written.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.line << ": the file was replaced";
        // A pipe case: the count from wc shows that the whole record came through, and log.bin
        // must be untouched.
        if (c.log.empty()) {
            EXPECT_EQ(r.Out, "21740\n") << c.line;
            EXPECT_EQ(ReadFile("log.bin"), "old") << c.line;
        } else {
            EXPECT_EQ(ReadFile("log.bin"), c.log) << c.line;
        }
    }
}

// Each signal comes while the save's fsync is held up; a file-size limit
// cuts its write short. Either way the old file stays as it was and no
// temp file is left beside it.
TEST_F(Prdriver, BuildEndedBySignalOrLimitLeavesNoTempFile) {
    // strace is what holds the fsync up; without it the save would be over before a signal could
    // be sent in the middle of it.
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    // Job control, so that the background save does not start with SIGINT
    // ignored; the shell's word on how the job ended goes nowhere.
    WriteFile("ending.sh",
              "set -m\n"
              "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=2000000 \\\n"
              "  sh -c 'echo $$ >pid; exec \"$0\" build t.txt typical.drv' \"$P\" &\n"
              "exec 2>/dev/null\n"
              "for i in $(seq 3000); do\n"
              "  [ -s pid ] && ls -A | grep -q '^\\.typical\\.drv\\.prconfig-' && break\n"
              "  sleep 0.005\n"
              "done\n"
              "kill -s \"$1\" \"$(cat pid)\"\n"
              "wait $!\n"
              "status=$?\n"
              "rm -f pid\n"
              "exit $status\n");
    // Differs from typical.drv in one byte, F for E, so a save that went through after all would
    // be seen.
    WriteFile("t.txt", Header + "<27>[beg]: <27>F\n");
    const std::string before = ReadFile("typical.drv");
    // Taken after the script and the text are written, so both belong to the expected files; the
    // script removes its own pid file.
    const std::set<std::string> files = Files();
    // The script waits for the temporary file to appear, up to 3000 times 5 ms or about 15
    // seconds, and then sends the signal, while the fsync is held for 2 seconds. The shell's exec
    // keeps the process number, so the one in pid is prdriver's. A death by signal n is reported
    // as 128 + n, 130 for SIGINT. The limit of 10 blocks is below 21,740 bytes whether a block is
    // 512 or 1024 bytes.
    struct Case {
        std::string line;
        int status;
        std::string err;
    } cases[] = {
        {"P=\"$P\" bash ending.sh INT", 128 + SIGINT, ""},
        {"P=\"$P\" bash ending.sh TERM", 128 + SIGTERM, ""},
        {"P=\"$P\" bash ending.sh HUP", 128 + SIGHUP, ""},
        {"ulimit -f 10 && $P build t.txt typical.drv", 2, "prdriver: typical.drv: could not save: File too large\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.line);
        EXPECT_EQ(r.Status, c.status) << c.line;
        EXPECT_EQ(r.Err, c.err) << c.line;
        // The name must still lead to the old content in full: neither the new record nor a part
        // of it.
        EXPECT_EQ(ReadFile("typical.drv"), before) << c.line;
        EXPECT_EQ(Files(), files) << c.line;
    }
}

// One record and a bounded tail are read, a regular file's length comes
// from its size: an endless input ends, a huge one is not read whole.
TEST_F(Prdriver, EndlessAndHugeInputsEndAtOnce) {
    WriteFile("huge.drv", "");
    // The brace makes the shift an off_t one; 20 << 30 is 21,474,836,480, too much for a 32-bit
    // int. This is also the length the messages must give.
    ASSERT_EQ(truncate((dir / "huge.drv").c_str(), off_t{20} << 30), 0) << "a sparse file of 20 GiB";
    // What yes writes, up to the size of a record: two bytes at a time reach 21,740 exactly, so
    // the copy below fills the record.
    std::string ys;
    while (ys.size() < DriverRecordSize) ys += "y\n";
    DriverRecord y;
    std::memcpy(&y, ys.data(), sizeof y);
    // The 21,740 bytes of a record and 65,536 of tail: an input without a known length is followed
    // no further than this.
    const std::string endless = "more than 87,276 bytes";
    const std::string reads_first = "; the editor reads only the first 21,740\n";
    // Too long an input is no error for show and diff, which print a notice and give 0, but it is
    // a problem for check, which gives 1. A record of zeros shows as the header alone.
    struct Case {
        std::string line;
        int status;
        std::string out, err;
    } cases[] = {
        {"$P show /dev/zero", 0, Header, "prdriver: /dev/zero: " + endless + reads_first},
        {"yes | $P show -", 0, ShowText(y), "prdriver: standard input: " + endless + reads_first},
        {"$P check /dev/zero", 1, "/dev/zero: " + endless + ", not 21,740\n", ""},
        {"$P diff /dev/zero /dev/zero", 0, "",
         "prdriver: /dev/zero: " + endless + reads_first + "prdriver: /dev/zero: " + endless + reads_first},
        {"$P show huge.drv", 0, Header, "prdriver: huge.drv: 21,474,836,480 bytes" + reads_first},
        {"$P check - <huge.drv", 1, "standard input: 21,474,836,480 bytes, not 21,740\n", ""},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        // P is exported because the line runs in a second shell, which would not see it otherwise.
        // The line stands in single quotes and so must hold none itself. timeout ends a run that
        // does not stop, with a status no case expects.
        RunResult r = Run("export P && timeout 20 sh -c '" + c.line + "'");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Stricter than the timeout, so a run that ends by itself but reads far too much fails as
        // well.
        EXPECT_LT(seconds, 10.0) << c.line;
        EXPECT_EQ(r.Status, c.status) << c.line;
        EXPECT_EQ(r.Out, c.out) << c.line;
        EXPECT_EQ(r.Err, c.err) << c.line;
    }
}

// What the editor's own dialogs make is no problem: here Begin abc y, End
// Enter y, which unmarks the entry and keeps its begin sequence.
TEST_F(Prdriver, CheckFindsNoProblemInWhatTheEditorMakes) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    // This test drives the editor, a second binary, whose path comes from the environment.
    if (std::getenv("PRCONFIG_BINARY") == nullptr) GTEST_SKIP() << "PRCONFIG_BINARY is not set";
    TmuxSession s;
    ASSERT_TRUE(s.Start());
    const std::string prompt = "Please enter code to change (Normal Character or <###> form):";
    // One exchange with the editor: the screen row to watch, the text to wait for there, and the
    // keys to send once it shows.
    struct Step {
        int row;
        std::string shows;
        std::vector<std::string> keys;
    } steps[] = {
        {3, "Do you wish to use an existing driver(Y/N)?", {"n"}},
        {23, prompt, {"D", "Enter"}},
        {22, "Begin:", {"abc", "Enter"}},
        {23, "Is that acceptable (Y/N)?", {"y"}},
        {22, "End:", {"Enter"}},
        {23, "Is this acceptable (Y/N)?", {"y"}},
        {23, prompt, {"/SAVE", "Enter"}},
        {24, "Please enter filename (or just RETURN for ):", {"d.drv", "Enter"}},
        {23, prompt, {"/QUIT", "Enter"}},
        {24, "Are you sure you wish to quit (Y/N)?", {"y"}},
    };
    for (const Step& step : steps) {
        // Waiting before each set of keys keeps them from reaching the wrong prompt; the first
        // prompt that does not come ends the test.
        ASSERT_TRUE(s.WaitRow(step.row, step.shows));
        s.Keys(step.keys);
    }
    ASSERT_EQ(s.WaitExit(), 0);
    // The session has files of its own, so the driver is copied into this test's folder, where Run
    // works.
    std::vector<std::uint8_t> made = s.ReadFile("d.drv");
    WriteFile("d.drv", std::string(made.begin(), made.end()));

    RunResult r = Run("$P check d.drv");
    // The finding is printed, but as a note it leaves the status at 0.
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out, "d.drv: note: D is not marked, so the editor does not list it, but a sequence is not empty\n");
    EXPECT_EQ(r.Err, "");
}

// No driver text is near 1 MiB: build refuses a longer one, and an
// endless input, without reading on.
TEST_F(Prdriver, BuildReadsNoTextOverTheLimit) {
    // Ends in "#", so that the filler below lengthens a comment line and the driver built stays
    // the same.
    const std::string text = Header + "A[beg]: a\n#";
    // The filler leaves room for the line end: the text has exactly MaxTextSize bytes, the longest
    // that is accepted.
    WriteFile("limit.txt", text + std::string(MaxTextSize - text.size() - 1, 'x') + "\n");
    // One byte more than limit.txt, which is enough to be refused.
    WriteFile("over.txt", text + std::string(MaxTextSize - text.size(), 'x') + "\n");
    const std::string too_long = ": longer than 1 MiB; no driver text is that long\n";
    struct Case {
        std::string line;
        int status;
        std::string err;
    } cases[] = {
        {"$P build limit.txt o.drv", 0, ""},
        {"$P build over.txt o.drv", 2, "prdriver: over.txt" + too_long},
        {"$P build /dev/zero o.drv", 2, "prdriver: /dev/zero" + too_long},
        {"yes | $P build - o.drv", 2, "prdriver: standard input" + too_long},
    };
    for (const Case& c : cases) {
        // Without this, the file from the accepted first case would still be there when the
        // refused ones are looked at.
        std::filesystem::remove(dir / "o.drv");
        RunResult r = Run(c.line);
        EXPECT_EQ(r.Status, c.status) << c.line;
        EXPECT_EQ(r.Err, c.err) << c.line;
        // A refused text leaves no driver, not even an empty file.
        EXPECT_EQ(std::filesystem::exists(dir / "o.drv"), c.status == 0) << c.line;
    }
}

// Limits on the address space from where the C library no longer loads up
// to where a long text builds: memory runs out at each step of the build,
// and each must end in the message, with nothing written.
TEST_F(Prdriver, OutOfMemoryEndsInTheMessageAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs far more address space than a limit here leaves";
#endif
    // Comment lines of 73 bytes each bring the text to about 900,000 bytes, below the limit of
    // 1,048,576, so that memory and not the length is what stops the build.
    std::string text = Header + "A[beg]: a\n";
    while (text.size() < 900'000) text += "# " + std::string(70, '-') + "\n";
    WriteFile("long.txt", text);
    // The comments add nothing to the record, so a build that works must give this one field and
    // its mark.
    DriverRecord expected;
    ClearDriver(expected);
    Assign(expected.Codes['A'].BeginSeq, "a");
    SetMark(expected.Codes['A'], 'A');
    // Taken after long.txt is written and before any o.drv exists.
    const std::set<std::string> before = Files();

    // The function runs build under one limit, given in KiB, and sorts the way it ended into an
    // outcome; what carries the details for a failure message.
    ExpectOutOfMemoryBelowTheLeastThatWorks(LoadingOf(PRDRIVER_BINARY), [&](unsigned long kib, std::string& what) {
        std::filesystem::remove(dir / "o.drv");
        // exec puts prdriver in the shell's place, so that a signal that kills it arrives in
        // r.Signal instead of as a status of 128 and more.
        RunResult r = Run("ulimit -v " + std::to_string(kib) + " && exec \"$P\" build long.txt o.drv");
        bool built = std::filesystem::exists(dir / "o.drv");
        std::set<std::string> left = Files();
        // o.drv may exist after a build that worked; it is judged by built, and all else must be
        // as before.
        left.erase("o.drv");
        what = "status " + std::to_string(r.Status) + ", standard error: " + r.Err;
        // Comes first, so that a file left behind counts against the run however it ended. The
        // comma extends the details before the outcome is returned.
        if (left != before) return what += ", files left behind", LimitOutcome::Other;
        if (r.Status == 127 && LoaderGaveUp(r.Err)) return LimitOutcome::NotLoaded;
        // Ended without a word. It is told apart from Other so that the caller can judge it by
        // itself.
        if (r.Signal != 0 && r.Err.empty()) return what += "ended by signal " + std::to_string(r.Signal),
                                                    LimitOutcome::KilledUnheard;
        // The message must be all there is on standard error, and no driver may exist, not even a
        // partial one.
        if (r.Status == 2 && r.Err == "prdriver: out of memory\n" && !built) return LimitOutcome::OutOfMemory;
        // The bytes are compared too: a build that reports success but saved something else falls
        // through to Other.
        if (r.Status == 0 && r.Err.empty() && built && ReadFile("o.drv") == Bytes(expected))
            return LimitOutcome::Works;
        return LimitOutcome::Other;
    });
}

// The lines a git diff adds and removes, and those named in `also`.
std::string ChangedLines(const std::string& diff, const std::set<std::string>& also = {}) {
    std::string changes;
    std::istringstream lines(diff);
    // An empty line is harmless here, since line[0] of an empty string is a zero character and
    // matches neither sign. The file headers, which begin with --- and +++, are left out.
    for (std::string line; std::getline(lines, line);)
        if (also.count(line) ||
            ((line[0] == '-' || line[0] == '+') && line.rfind("---", 0) != 0 && line.rfind("+++", 0) != 0))
            changes += line + "\n";
    return changes;
}

// Runs `steps` in a new repository set up as the README says; $G is git
// with a committer.
RunResult InRepository(Prdriver& t, const std::string& steps) {
    // Ties the files to the diff driver that the configuration in the next statement sets up under
    // the same name.
    t.WriteFile(".gitattributes", "*.drv diff=prdriver\n");
    // HOME and GIT_CONFIG_NOSYSTEM keep the user's and the system's git settings out of the
    // result. The shell puts the path of prdriver in for $P before git stores the command, so git
    // needs no P later.
    return t.Run("export HOME=. GIT_CONFIG_NOSYSTEM=1 && G='git -c user.name=t -c user.email=t@example.org' && "
                 "git init -q . && git config diff.prdriver.textconv \"$P textconv\" && " + steps);
}

TEST_F(Prdriver, GitDiffShowsTheOneChangedField) {
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    // typical.drv is read and replaced in one pipe. This works because show has loaded the record
    // before it prints, and build reads its text to the end before it replaces the file.
    RunResult r = InRepository(*this, "git add .gitattributes typical.drv && $G commit -qm driver && "
                                      "$P show typical.drv | sed 's/<27>E/<27>F/' | $P build - typical.drv && "
                                      "git diff --no-color");
    ASSERT_EQ(r.Status, 0) << r.Err;
    // One field differs, so one pair of lines is left; the unchanged header would show as context
    // without a sign.
    EXPECT_EQ(ChangedLines(r.Out), "-<27>[beg]: <27>E\n+<27>[beg]: <27>F\n") << r.Out;
}

// A blob that is no driver (empty, one byte longer) shows too, so the
// whole history is shown, and a byte appended to a driver is a change.
TEST_F(Prdriver, GitShowsEveryBlobOfAHistory) {
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    // Three commits take d.drv from empty to a driver to a driver with one byte more. The format
    // %s prints just the subject of each, which ChangedLines is told to keep.
    RunResult r = InRepository(*this, ": >d.drv && git add .gitattributes d.drv && $G commit -qm empty && "
                                      "cp typical.drv d.drv && $G commit -qam driver && "
                                      "printf x >>d.drv && $G commit -qam appended && "
                                      "git log -p --no-color --format=%s");
    ASSERT_EQ(r.Status, 0) << r.Err;
    // git log gives the newest commit first. The appended byte shows as two added lines: the note
    // with 21,741 bytes, and the byte itself at offset 21,740. The driver's own lines do not
    // change there, so they are not listed.
    EXPECT_EQ(ChangedLines(r.Out, {"empty", "driver", "appended"}),
              "appended\n"
              "+# 21,741 bytes, not 21,740: a driver in the first 21,740, then the bytes past it\n"
              "+# byte 21,740: x\n"
              "driver\n"
              "-# 0 bytes, not 21,740: not a driver\n"
              "+prdriver driver text, format 1\n"
              "+<27>[beg]: <27>E\n"
              "empty\n"
              "+*.drv diff=prdriver\n"
              "+# 0 bytes, not 21,740: not a driver\n")
        << r.Out;
}

}  // namespace
