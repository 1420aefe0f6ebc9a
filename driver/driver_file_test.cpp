#include "driver/driver_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ByteVector = std::vector<std::uint8_t>;

constexpr uid_t Nobody = 65534;

ByteVector ReadFile(const std::string& path) {
    ByteVector data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    std::uint8_t buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
    close(fd);
    return data;
}

void WriteFile(const std::string& path, const ByteVector& data, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

ByteVector Filled(std::uint8_t byte, std::size_t size = DriverRecordSize) { return ByteVector(size, byte); }

DriverRecord RecordOf(std::uint8_t byte) {
    DriverRecord r;
    std::memset(&r, byte, sizeof r);
    return r;
}

ByteVector BytesOf(const DriverRecord& r) { return {Bytes(r).begin(), Bytes(r).end()}; }

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs `body` in a forked child and hands back what it returned; the child
// may change its limits, user and folder without touching the test.
FileResult InChild(const std::function<FileResult()>& body) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {-1, errno};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        FileResult r = body();
        ssize_t ignored = write(pipefd[1], &r, sizeof r);
        (void)ignored;
        _exit(0);
    }
    close(pipefd[1]);
    FileResult r{-1, 0};
    ssize_t got = read(pipefd[0], &r, sizeof r);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) return {-1, 0};
    return r;
}

// Under root, the permission cases would all pass as root passes every check.
bool DropPrivileges() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0;
}

constexpr int CannotDrop = -2;

void LimitFileSize(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
}

class DriverFile : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/prconfig-driverfile.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        if (geteuid() == 0) chmod(dir.c_str(), 0755);  // an unprivileged child must get in
    }
    void TearDown() override {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->symlink_status(ec).type() == fs::file_type::directory) chmod(it->path().c_str(), 0700);
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Hands what the test made to the user a dropped child runs as.
    void GiveAway(const std::string& path) const {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(path.c_str(), Nobody, Nobody), 0) << path;
        }
    }

    std::string dir;
};

// ---- The record's bytes ----------------------------------------------------

struct Field {
    std::string Name;
    std::size_t Offset;
    std::size_t Size;
    std::function<std::uint8_t*(DriverRecord&)> In;
};

// Every field of the record, at the offset the file format gives it.
std::vector<Field> AllFields() {
    std::vector<Field> fields{
        {"Description.Length", 0, 1, [](DriverRecord& r) { return &r.Description.Length; }},
        {"Description.Content", 1, 67, [](DriverRecord& r) { return r.Description.Content; }},
    };
    auto entry = [&fields](const std::string& name, std::size_t base, std::function<CodeEntry&(DriverRecord&)> e) {
        fields.push_back({name + ".Mark", base, 2, [e](DriverRecord& r) { return e(r).Mark; }});
        fields.push_back({name + ".BeginSeq.Length", base + 2, 1, [e](DriverRecord& r) { return &e(r).BeginSeq.Length; }});
        fields.push_back({name + ".BeginSeq.Content", base + 3, 40, [e](DriverRecord& r) { return e(r).BeginSeq.Content; }});
        fields.push_back({name + ".EndSeq.Length", base + 43, 1, [e](DriverRecord& r) { return &e(r).EndSeq.Length; }});
        fields.push_back({name + ".EndSeq.Content", base + 44, 40, [e](DriverRecord& r) { return e(r).EndSeq.Content; }});
    };
    entry("Init", 68, [](DriverRecord& r) -> CodeEntry& { return r.Init; });
    entry("Fini", 152, [](DriverRecord& r) -> CodeEntry& { return r.Fini; });
    for (std::size_t i = 0; i < 256; ++i)
        entry("Codes[" + std::to_string(i) + "]", 236 + 84 * i, [i](DriverRecord& r) -> CodeEntry& { return r.Codes[i]; });
    return fields;
}

// Distinct per field and per byte; length bytes stay below the capacity so
// that every counted string has a tail past its value.
std::uint8_t Pattern(std::size_t field, std::size_t i, std::size_t size) {
    if (size == 1) return static_cast<std::uint8_t>(field % 23 + 1);
    return static_cast<std::uint8_t>((field * 37 + i * 11 + 5) % 256);
}

TEST_F(DriverFile, EveryFieldIsSavedAtItsOffsetAndLoadsBack) {
    const auto fields = AllFields();
    DriverRecord record;
    std::memset(&record, 0, sizeof record);
    ByteVector expected(DriverRecordSize, 0);
    std::vector<int> written(DriverRecordSize, 0);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        std::uint8_t* in = fields[k].In(record);
        for (std::size_t i = 0; i < fields[k].Size; ++i) {
            in[i] = Pattern(k, i, fields[k].Size);
            expected[fields[k].Offset + i] = Pattern(k, i, fields[k].Size);
            ++written[fields[k].Offset + i];
        }
    }
    for (std::size_t at = 0; at < DriverRecordSize; ++at) ASSERT_EQ(written[at], 1) << "byte " << at;

    const std::string name = Path("driver.drv");
    ASSERT_TRUE(SaveDriver(record, name).Succeeded());
    const ByteVector file = ReadFile(name);
    ASSERT_EQ(file.size(), DriverRecordSize);
    for (std::size_t k = 0; k < fields.size(); ++k)
        for (std::size_t i = 0; i < fields[k].Size; ++i)
            ASSERT_EQ(file[fields[k].Offset + i], Pattern(k, i, fields[k].Size)) << fields[k].Name << " byte " << i;

    DriverRecord loaded;
    std::memset(&loaded, 0, sizeof loaded);
    ASSERT_TRUE(LoadDriver(loaded, name).Succeeded());
    EXPECT_EQ(BytesOf(loaded), expected);
}

TEST_F(DriverFile, ClearedRecordSavesAsZeros) {
    DriverRecord record = RecordOf(0xA5);
    ClearDriver(record);
    ASSERT_TRUE(SaveDriver(record, Path("clear.drv")).Succeeded());
    EXPECT_EQ(ReadFile(Path("clear.drv")), Filled(0));
}

// Saved back over itself, a longer file shrinks to one record, whether it
// is replaced or (with a second link) overwritten in place.
TEST_F(DriverFile, LongerFileLoadsItsFirstRecordAndSavesBackAsOne) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "single");
        const std::string name = Path(linked ? "linked.drv" : "single.drv");
        ByteVector data(DriverRecordSize + 1000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
        WriteFile(name, data);
        if (linked) {
            ASSERT_EQ(link(name.c_str(), Path("other").c_str()), 0);
        }

        DriverRecord record = RecordOf(0);
        ASSERT_TRUE(LoadDriver(record, name).Succeeded());
        EXPECT_EQ(BytesOf(record), ByteVector(data.begin(), data.begin() + DriverRecordSize));
        ASSERT_TRUE(SaveDriver(record, name).Succeeded());
        EXPECT_EQ(ReadFile(name), BytesOf(record));
        if (linked) {
            EXPECT_EQ(Inode(name), Inode(Path("other")));
        }
        unlink(Path("other").c_str());
    }
}

TEST_F(DriverFile, ShortFileGives100AndLeavesTheRecord) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, DriverRecordSize - 1}) {
        SCOPED_TRACE(size);
        WriteFile(Path("short.drv"), Filled(0x33, size));
        DriverRecord record = RecordOf(0x5A);
        FileResult r = LoadDriver(record, Path("short.drv"));
        EXPECT_EQ(r.Number, ErrorShortFile);
        EXPECT_EQ(BytesOf(record), Filled(0x5A));
    }
}

TEST_F(DriverFile, UnopenableFileGives103WithTheSystemsReason) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    struct Case {
        std::string Name;
        int SystemError;
    } cases[] = {{"missing.drv", ENOENT}, {"folder", EISDIR}, {"missing/driver.drv", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DriverRecord record = RecordOf(0x5A);
        FileResult r = LoadDriver(record, Path(c.Name));
        EXPECT_EQ(r.Number, ErrorCannotOpen);
        EXPECT_EQ(r.SystemError, c.SystemError);
        EXPECT_EQ(Reason(r), std::strerror(c.SystemError));
        EXPECT_EQ(BytesOf(record), Filled(0x5A));
    }
}

// A name is refused rather than cut, so the file at its first 79
// characters is never the one read or written.
TEST_F(DriverFile, NamesLongerThan79AreRefused) {
    const std::string at79 = Path(std::string(MaxFileName - dir.size() - 1, 'n'));
    const std::string at80 = at79 + "x";
    ASSERT_EQ(at79.size(), 79u);
    ASSERT_TRUE(SaveDriver(RecordOf(0x11), at79).Succeeded());
    DriverRecord record = RecordOf(0);
    ASSERT_TRUE(LoadDriver(record, at79).Succeeded());
    EXPECT_EQ(BytesOf(record), Filled(0x11));

    EXPECT_EQ(SaveDriver(RecordOf(0x22), at80).Number, ENAMETOOLONG);
    EXPECT_EQ(LoadDriver(record, at80).Number, ENAMETOOLONG);
    EXPECT_EQ(BytesOf(record), Filled(0x11));
    EXPECT_EQ(ReadFile(at79), Filled(0x11));
    EXPECT_EQ(Names(dir), std::set<std::string>{at79.substr(dir.size() + 1)});
}

// The system's words for 100, 101 and 103 are about networks.
TEST(DriverFileReason, SpeaksOfFilesNeverOfNetworks) {
    struct Case {
        FileResult Result;
        std::string Words;
    } cases[] = {
        {{ErrorShortFile, 0}, "the file is shorter than 21,740 bytes"},
        {{ErrorShortWrite, 0}, "short write"},
        {{ErrorCannotOpen, ENOENT}, std::strerror(ENOENT)},
        {{ErrorCannotOpen, EACCES}, std::strerror(EACCES)},
        {{ErrorCannotOpen, 0}, "the file could not be opened or read"},
        {{ENAMETOOLONG, 0}, std::strerror(ENAMETOOLONG)},
        {{EFBIG, 0}, std::strerror(EFBIG)},
        {{ErrorIsTerminal, 0, true}, "it is a terminal"},
        {{EPERM, 0}, std::strerror(EPERM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Result.Number);
        EXPECT_EQ(Reason(c.Result), c.Words);
        EXPECT_EQ(Reason(c.Result).find("etwork"), std::string::npos);
        EXPECT_EQ(Reason(c.Result).find("onnection"), std::string::npos);
    }
}

// ---- Saving under faults -----------------------------------------------------

// Each leaves the old file as it was and nothing new in its folder.
TEST_F(DriverFile, FileSizeLimitLeavesTheOldFile) {
    struct Case {
        std::string Name;
        std::size_t OldSize;
        bool Linked;  // saved in place behind a backup rather than replaced
    } cases[] = {
        {"replaced", DriverRecordSize, false},
        {"no room for the backup", DriverRecordSize, true},
        {"restored from the backup", 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11, c.OldSize));
        if (c.Linked) {
            ASSERT_EQ(link(name.c_str(), Path("other").c_str()), 0);
        }
        const auto before = Names(dir);
        FileResult r = InChild([&] {
            LimitFileSize(10000);
            return SaveDriver(RecordOf(0x22), name);
        });
        EXPECT_EQ(r.Number, EFBIG);
        EXPECT_EQ(ReadFile(name), Filled(0x11, c.OldSize));
        EXPECT_EQ(Names(dir), before);
        unlink(name.c_str());
        unlink(Path("other").c_str());
    }
}

TEST_F(DriverFile, UnsaveableNamesLeaveTheFolderAsItWas) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    WriteFile(Path("driver.drv"), Filled(0x11));
    ASSERT_EQ(symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", Path("loop2").c_str()), 0);
    struct Case {
        std::string Name;
        int Error;
    } cases[] = {
        {"missing/driver.drv", ENOENT},
        {"folder", EISDIR},
        {"driver.drv/x", ENOTDIR},
        {"loop1", ELOOP},
    };
    const auto before = Names(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SaveDriver(RecordOf(0x22), Path(c.Name)).Number, c.Error);
        EXPECT_EQ(Names(dir), before);
        EXPECT_TRUE(Names(Path("folder")).empty());
        EXPECT_EQ(ReadFile(Path("driver.drv")), Filled(0x11));
    }
}

// Run as an unprivileged user, so that they mean the same under root.
TEST_F(DriverFile, PermissionsAreThoseOfOpeningTheFile) {
    struct Case {
        std::string Name;
        mode_t FolderMode;
        mode_t FileMode;  // 0: no such file
        bool Linked;
        int Error;
    } cases[] = {
        {"new name in a read-only folder", 0555, 0, false, EACCES},
        {"read-only file", 0755, 0444, false, EACCES},
        {"read-only file in a read-only folder", 0555, 0444, false, EACCES},
        {"writable file in a read-only folder", 0555, 0644, false, 0},
        {"hard-linked file in a read-only folder", 0555, 0644, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Path("folder");
        const std::string name = folder + "/driver.drv";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (c.FileMode) {
            WriteFile(name, Filled(0x11), c.FileMode);
            GiveAway(name);
            if (c.Linked) {
                ASSERT_EQ(link(name.c_str(), (folder + "/other").c_str()), 0);
            }
        }
        GiveAway(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
        const auto before = Names(folder);
        const ino_t inode = Inode(name);

        FileResult r = InChild([&]() -> FileResult {
            if (!DropPrivileges()) return {CannotDrop, errno};
            return SaveDriver(RecordOf(0x22), name);
        });
        if (r.Number == CannotDrop) GTEST_SKIP() << "cannot become user 65534: " << std::strerror(r.SystemError);
        EXPECT_EQ(r.Number, c.Error);
        EXPECT_EQ(Names(folder), before);
        if (c.FileMode) {
            EXPECT_EQ(ReadFile(name), Filled(c.Error ? 0x11 : 0x22));
            EXPECT_EQ(Inode(name), inode);
            EXPECT_EQ(Mode(name), c.FileMode);
        }
        if (c.Linked) {
            EXPECT_EQ(ReadFile(folder + "/other"), Filled(0x22));
        }
        chmod(folder.c_str(), 0755);
        fs::remove_all(folder);
    }
}

// Loading opens the file for reading only.
TEST_F(DriverFile, LoadNeedsOnlyReadPermission) {
    struct Case {
        mode_t Mode;
        int Number;
        int SystemError;
    } cases[] = {{0444, 0, 0}, {0400, 0, 0}, {0200, ErrorCannotOpen, EACCES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11), c.Mode);
        GiveAway(name);
        FileResult r = InChild([&]() -> FileResult {
            if (!DropPrivileges()) return {CannotDrop, errno};
            DriverRecord record = RecordOf(0x5A);
            FileResult loaded = LoadDriver(record, name);
            if (BytesOf(record) != Filled(loaded.Succeeded() ? 0x11 : 0x5A)) return {-1, 0};
            return loaded;
        });
        if (r.Number == CannotDrop) GTEST_SKIP() << "cannot become user 65534: " << std::strerror(r.SystemError);
        EXPECT_EQ(r.Number, c.Number);
        EXPECT_EQ(r.SystemError, c.SystemError);
        unlink(name.c_str());
    }
}

// ---- Saving keeps what a file is ---------------------------------------------

TEST_F(DriverFile, SavingKeepsThePermissionBits) {
    for (mode_t mode : std::initializer_list<mode_t>{0600, 0640, 0604, 0751, 0666}) {
        SCOPED_TRACE(mode);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11), mode);
        ASSERT_TRUE(SaveDriver(RecordOf(0x22), name).Succeeded());
        EXPECT_EQ(Mode(name), mode);
        EXPECT_EQ(ReadFile(name), Filled(0x22));
        EXPECT_EQ(Names(dir), std::set<std::string>{"driver.drv"});
        unlink(name.c_str());
    }
}

TEST_F(DriverFile, NewFileModeFollowsTheUmask) {
    struct Case {
        mode_t Umask, Mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {027, 0640}};
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Umask);
        umask(c.Umask);
        FileResult r = SaveDriver(RecordOf(0x22), Path("new.drv"));
        EXPECT_EQ(umask(022), c.Umask) << "the save left the umask changed";
        ASSERT_TRUE(r.Succeeded());
        EXPECT_EQ(Mode(Path("new.drv")), c.Mode);
        unlink(Path("new.drv").c_str());
    }
    umask(saved);
}

TEST_F(DriverFile, SymlinkStaysALinkAndItsTargetGetsTheRecord) {
    ASSERT_EQ(mkdir(Path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("b").c_str(), 0755), 0);
    struct Case {
        std::string Label;
        std::vector<std::pair<std::string, std::string>> Links;  // name, what it holds
        std::string Saved, Target;
        bool TargetExists;
    } cases[] = {
        {"beside", {{"a/link", "target"}}, "a/link", "a/target", true},
        {"absolute", {{"a/link", Path("b/target")}}, "a/link", "b/target", true},
        {"other folder", {{"a/link", "../b/target"}}, "a/link", "b/target", true},
        {"chain", {{"a/link", "link2"}, {"a/link2", "../b/target"}}, "a/link", "b/target", true},
        {"dangling", {{"a/link", "../b/target"}}, "a/link", "b/target", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.TargetExists) WriteFile(Path(c.Target), Filled(0x11), 0640);
        for (const auto& [name, text] : c.Links) ASSERT_EQ(symlink(text.c_str(), Path(name).c_str()), 0);
        const auto beforeA = Names(Path("a")), beforeB = Names(Path("b"));

        const mode_t mask = umask(022);
        ASSERT_TRUE(SaveDriver(RecordOf(0x22), Path(c.Saved)).Succeeded());
        umask(mask);
        for (const auto& [name, text] : c.Links) {
            struct stat st {};
            ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
            EXPECT_EQ(fs::read_symlink(Path(name)).string(), text);
        }
        EXPECT_EQ(ReadFile(Path(c.Target)), Filled(0x22));
        EXPECT_EQ(Mode(Path(c.Target)), c.TargetExists ? 0640 : 0644);
        auto afterB = Names(Path("b"));
        if (!c.TargetExists) afterB.erase(fs::path(c.Target).filename().string());
        EXPECT_EQ(Names(Path("a")), beforeA);
        EXPECT_EQ(afterB, beforeB);
        for (const auto& [name, text] : c.Links) unlink(Path(name).c_str());
        unlink(Path(c.Target).c_str());
    }
}

TEST_F(DriverFile, HardLinkedFileIsOverwrittenInPlace) {
    const std::string name = Path("driver.drv"), other = Path("other.drv");
    WriteFile(name, Filled(0x11), 0640);
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    const ino_t inode = Inode(name);
    ASSERT_TRUE(SaveDriver(RecordOf(0x22), name).Succeeded());
    EXPECT_EQ(Inode(name), inode);
    EXPECT_EQ(Inode(other), inode);
    EXPECT_EQ(ReadFile(name), Filled(0x22));
    EXPECT_EQ(ReadFile(other), Filled(0x22));
    EXPECT_EQ(Mode(name), 0640);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"driver.drv", "other.drv"}));
}

// A new file would be the saver's own; the old one keeps its owner.
TEST_F(DriverFile, FileOfAnotherOwnerKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    const std::string name = Path("driver.drv");
    WriteFile(name, Filled(0x11), 0644);
    ASSERT_EQ(chown(name.c_str(), Nobody, Nobody), 0);
    const ino_t inode = Inode(name);
    ASSERT_TRUE(SaveDriver(RecordOf(0x22), name).Succeeded());
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(st.st_gid, Nobody);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(ReadFile(name), Filled(0x22));
    EXPECT_EQ(Names(dir), std::set<std::string>{"driver.drv"});
}

// A pipe is written in order and read without waiting for a writer.
TEST_F(DriverFile, PipeTakesTheRecordAndNeverHoldsALoadUp) {
    const std::string name = Path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(SaveDriver(RecordOf(0x22), name).Succeeded());
    ByteVector got(DriverRecordSize + 1);
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(DriverRecordSize));
    got.resize(DriverRecordSize);
    EXPECT_EQ(got, Filled(0x22));
    close(reader);

    FileResult r = InChild([&] {
        alarm(10);  // a load that waits for a writer ends here
        DriverRecord record = RecordOf(0);
        return LoadDriver(record, name);
    });
    EXPECT_EQ(r.Number, ErrorShortFile);
}

// A save that finds a pipe full asks whether to give up before it waits,
// so that a signal that came just before is not left to a write that never
// returns; a save that finds room is done whole, whatever the answer.
TEST_F(DriverFile, ASaveIntoAFullPipeAsksBeforeItWaits) {
    struct Case {
        const char* Label;
        bool Full;
        int Expected;
    } cases[] = {
        {"a full pipe", true, EINTR},
        {"a pipe with room", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string name = Path("pipe");
        ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
        int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        int queued = 0;
        if (c.Full) {
            int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            const ByteVector page = Filled(0x11, 4096);
            while (write(writer, page.data(), page.size()) > 0) {
            }
            close(writer);
            ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
        }
        FileResult r = InChild([&] {
            alarm(10);  // a save that waits for ever ends here
            AbandonSavesWhen([] { return true; });
            return SaveDriver(RecordOf(0x22), name);
        });
        EXPECT_EQ(r.Number, c.Expected);
        int after = 0;
        ASSERT_EQ(ioctl(reader, FIONREAD, &after), 0);
        EXPECT_EQ(after, c.Full ? queued : static_cast<int>(DriverRecordSize));
        close(reader);
        unlink(name.c_str());
    }
}

// With nothing to ask whether to give up (prdriver), a save into a pipe
// that takes the record a page at a time waits for it, as any writer does.
TEST_F(DriverFile, ASaveIntoASlowPipeWaitsForItsReader) {
    const std::string name = Path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    ByteVector got;
    std::thread drain([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < DriverRecordSize && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t page[4096];
            ssize_t n = read(reader, page, sizeof page);
            if (n > 0) got.insert(got.end(), page, page + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    FileResult r = InChild([&] {
        alarm(10);
        return SaveDriver(RecordOf(0x33), name);
    });
    drain.join();
    close(reader);
    EXPECT_EQ(r.Number, 0) << Reason(r);
    EXPECT_EQ(got, Filled(0x33, DriverRecordSize));
}

// The record's bytes on the user's own screen would be control sequences
// from whoever wrote the file.
TEST_F(DriverFile, TerminalIsRefusedAndSentNothing) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string terminal = ptsname(master);
    ASSERT_EQ(symlink(terminal.c_str(), Path("printer").c_str()), 0);
    for (const std::string& name : {terminal, Path("printer")}) {
        SCOPED_TRACE(name);
        FileResult r = InChild([&] {
            alarm(5);  // a terminal nobody reads holds a write up
            return SaveDriver(RecordOf(0x1b), name);
        });
        EXPECT_EQ(r.Number, 1);
        EXPECT_TRUE(r.Terminal);
        EXPECT_EQ(Reason(r), "it is a terminal");
    }
    char got;
    EXPECT_EQ(read(master, &got, 1), -1) << "the terminal was sent the record";
    EXPECT_EQ(Names(dir), std::set<std::string>{"printer"});
    close(master);
    close(slave);
}

// What a run knows of a file to tell a change later: from a regular file
// its length and first record; a pipe's bytes are someone else's and stay.
TEST_F(DriverFile, ContentIsTheLengthAndFirstRecordOfARegularFile) {
    const std::string name = Path("long.drv");
    ByteVector data = Filled(0x11, DriverRecordSize + 5);
    WriteFile(name, data);
    DriverRecord record = RecordOf(0);
    FileContent loaded, now;
    ASSERT_TRUE(LoadDriver(record, name, &loaded).Succeeded());
    EXPECT_TRUE(loaded.Regular);
    EXPECT_EQ(loaded.Size, DriverRecordSize + 5);
    EXPECT_EQ(BytesOf(loaded.First), Filled(0x11));
    ASSERT_TRUE(ReadContent(name, now).Succeeded());
    EXPECT_TRUE(SameContent(now, loaded));

    FileContent saved;
    ASSERT_TRUE(SaveDriver(RecordOf(0x22), name, &saved).Succeeded());
    ASSERT_TRUE(ReadContent(name, now).Succeeded());
    EXPECT_TRUE(SameContent(now, saved));
    EXPECT_FALSE(SameContent(now, loaded));
    EXPECT_EQ(ReadContent(Path("missing.drv"), now).Number, ENOENT);

    const std::string pipe = Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(SaveDriver(RecordOf(0x33), pipe, &saved).Succeeded());
    EXPECT_FALSE(saved.Regular);
    ASSERT_TRUE(ReadContent(pipe, now).Succeeded());
    EXPECT_FALSE(now.Regular);
    ByteVector got(DriverRecordSize);
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(DriverRecordSize));
    close(reader);
}

// ---- Killed in the middle of a save ------------------------------------------

bool StraceWorks() {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("strace", "strace", "-o", "/dev/null", "--", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The helper saves a record of `byte` to `name`, killed on entering the
// `when`th call of one of `calls`. True when it was killed.
bool SaveKilledAt(const std::string& name, int byte, const std::string& calls, int when) {
    const std::string inject = "inject=" + calls + ":signal=KILL:when=" + std::to_string(when);
    const std::string value = std::to_string(byte);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", ("trace=" + calls).c_str(), "-e", inject.c_str(),
               "--", DRIVER_FILE_HELPER, name.c_str(), value.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

TEST_F(DriverFile, KilledMidSaveLeavesTheOldRecordOrTheNew) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    const std::string writes = "?write,?pwrite64", syncs = "?fsync,?fdatasync";
    const std::string renames = "?rename,?renameat,?renameat2", unlinks = "?unlink,?unlinkat";
    enum Outcome { Old, New };
    struct Case {
        std::string Label;
        bool Linked;
        std::string Calls;
        int When;
        Outcome Expected;
        bool BackupKept;  // a whole copy of the old record stays beside it
    } cases[] = {
        {"writing the new file", false, writes, 1, Old, false},
        {"syncing the new file", false, syncs, 1, Old, false},
        {"renaming", false, renames, 1, Old, false},
        {"copying to the backup", true, writes, 1, Old, false},
        {"overwriting", true, writes, 2, Old, true},
        {"cutting to one record", true, "?ftruncate", 1, New, true},
        {"removing the backup", true, unlinks, 1, New, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11));
        if (c.Linked) {
            ASSERT_EQ(link(name.c_str(), Path("other").c_str()), 0);
        }
        ASSERT_TRUE(SaveKilledAt(name, 0x22, c.Calls, c.When)) << "the save was not killed";
        EXPECT_EQ(ReadFile(name), Filled(c.Expected == Old ? 0x11 : 0x22));
        // Whatever else the kill left is the old record or part of the new,
        // under a name that tells whose it is.
        bool backup = false;
        for (const auto& left : Names(dir)) {
            if (left == "driver.drv" || left == "other") continue;
            EXPECT_TRUE(left.starts_with(".driver.drv.prconfig-") && left.size() == 27) << left;
            ByteVector data = ReadFile(Path(left));
            EXPECT_TRUE(data == Filled(0x11) || data == Filled(0x22, data.size())) << left;
            backup = backup || data == Filled(0x11);
        }
        if (c.BackupKept) {
            EXPECT_TRUE(backup) << "no whole backup of the old record";
        }
        for (const auto& left : Names(dir)) unlink(Path(left).c_str());
    }
}

}  // namespace
