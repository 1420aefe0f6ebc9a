/*
 * Exercises ReplaceFile by saving a run of one byte value over a file filled with another, then
 * comparing contents, mode, inode and the folder's names with what they were. An unchanged inode
 * shows that the file was written in place, a changed one that a new file was renamed over it.
 * Saves that need a file-size limit, fewer privileges, an alarm or an abandon callback run in a
 * child process, which hands its Written back, so the test process keeps its own state. The kill
 * test goes further and runs a separate helper program under strace, since the saving process has
 * to die partway.
 */
#include "files/replace_file.h"

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <chrono>
#include <thread>

#include "testing/test_folder.h"

namespace {

namespace fs = std::filesystem;

// More than a pipe's page and than the file-size limit below.
constexpr std::size_t Size = 21740;

// One repeated value lets a single comparison tell old bytes from new, and a cut-off file from a
// whole one by its length. The parentheses matter: braces would ask for a vector listing the two
// arguments as elements.
ByteVector Filled(std::uint8_t byte, std::size_t size = Size) { return ByteVector(size, byte); }

// Follows symbolic links, and gives 0 when the name cannot be looked up, which a file of mode 0
// would give too. The mask keeps the set-ID and sticky bits beside the nine permission bits.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Lowers the hard limit along with the soft one, and an unprivileged process cannot raise that
// again, so call this only in a child.
void LimitFileSize(rlim_t limit) {
    // By default this signal would kill the process at the limit; ignored, it lets the write fail
    // with EFBIG, the error the test looks for.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
}

using FileReplacement = TestFolder;

// ---- Saving under faults -----------------------------------------------------

// Each leaves the old file as it was and nothing new in its folder.
TEST_F(FileReplacement, FileSizeLimitLeavesTheOldFile) {
    struct Case {
        std::string Name;
        // Decides how far a linked save gets under the limit of 10000. A backup of 21740 bytes
        // does not fit, so the target is never touched; one of 5000 fits, and it is the overwrite
        // with 21740 new bytes that fails and has to be undone from it.
        std::size_t OldSize;
        bool Linked;  // saved in place behind a backup rather than replaced
    } cases[] = {
        {"replaced", Size, false},
        {"no room for the backup", Size, true},
        {"restored from the backup", 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11, c.OldSize));
        // A second link makes a rename wrong, as the other name would keep the old bytes; this is
        // what sends the save down the in-place path.
        if (c.Linked) {
            ASSERT_EQ(link(name.c_str(), Path("other").c_str()), 0);
        }
        // Taken after the link is made, so that "other" belongs to both listings and only a
        // leftover of the save can make them differ.
        const auto before = Names(dir);
        // The limit ends with the child; here it would also stop the next case from writing its
        // 21740 old bytes.
        Written r = InChild([&] {
            LimitFileSize(10000);
            return ReplaceFile(name, Filled(0x22));
        });
        EXPECT_EQ(r.Error, EFBIG);
        EXPECT_EQ(ReadFile(name), Filled(0x11, c.OldSize));
        EXPECT_EQ(Names(dir), before);
        unlink(name.c_str());
        // Fails without effect in the case that made no link.
        unlink(Path("other").c_str());
    }
}

TEST_F(FileReplacement, UnsaveableNamesLeaveTheFolderAsItWas) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    WriteFile(Path("driver.drv"), Filled(0x11));
    // The two links name each other, so following either never reaches a file and has to end in
    // ELOOP.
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
    // One listing serves all the cases, since none of them may add or remove a name.
    const auto before = Names(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReplaceFile(Path(c.Name), Filled(0x22)).Error, c.Error);
        EXPECT_EQ(Names(dir), before);
        // A temp file meant to lie beside the target could land inside it when the target is
        // itself a folder, so the inside is checked too.
        EXPECT_TRUE(Names(Path("folder")).empty());
        EXPECT_EQ(ReadFile(Path("driver.drv")), Filled(0x11));
    }
}

// Run as an unprivileged user, so that they mean the same under root.
TEST_F(FileReplacement, PermissionsAreThoseOfOpeningTheFile) {
    // Renaming asks for write permission on the folder alone, so a 0444 file in a 0755 folder
    // could be replaced although opening it for writing fails. The expected EACCES there demands
    // that the file's own permission is honoured as well.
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
        // Made writable first and narrowed only after the file and its link are in it: an ordinary
        // user could create neither in a 0555 folder.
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

        Written r = InChild([&]() -> Written {
            // Privileges are dropped in the child alone, as the parent still has to clean up.
            // CannotDrop travels in Error, the first field of Written, so that the parent can tell
            // a skip from a failed save.
            if (!DropPrivileges()) return Written{CannotDrop};
            return ReplaceFile(name, Filled(0x22));
        });
        if (r.Error == CannotDrop) GTEST_SKIP() << "cannot become user 65534";
        EXPECT_EQ(r.Error, c.Error);
        EXPECT_EQ(Names(folder), before);
        if (c.FileMode) {
            EXPECT_EQ(ReadFile(name), Filled(c.Error ? 0x11 : 0x22));
            // Holds for failures and successes alike: the refused saves change nothing, and the
            // two that succeed are in a 0555 folder, where no new file can be made and the old one
            // must be overwritten.
            EXPECT_EQ(Inode(name), inode);
            EXPECT_EQ(Mode(name), c.FileMode);
        }
        if (c.Linked) {
            EXPECT_EQ(ReadFile(folder + "/other"), Filled(0x22));
        }
        // Removing entries needs write permission on the folder, so it is given back before the
        // clean-up.
        chmod(folder.c_str(), 0755);
        fs::remove_all(folder);
    }
}

// ---- Saving keeps what a file is ---------------------------------------------

TEST_F(FileReplacement, SavingKeepsThePermissionBits) {
    // 0666 shows that the bits are set rather than left to file creation, where a umask of 022
    // would turn them into 0644.
    for (mode_t mode : std::initializer_list<mode_t>{0600, 0640, 0604, 0751, 0666}) {
        SCOPED_TRACE(mode);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11), mode);
        ASSERT_TRUE(ReplaceFile(name, Filled(0x22)).Succeeded());
        EXPECT_EQ(Mode(name), mode);
        EXPECT_EQ(ReadFile(name), Filled(0x22));
        EXPECT_EQ(Names(dir), std::set<std::string>{"driver.drv"});
        unlink(name.c_str());
    }
}

// The expected mode is 0666 without the umask's bits: 027 takes away the group's write and
// everything from others, which leaves 0640.
TEST_F(FileReplacement, NewFileModeFollowsTheUmask) {
    struct Case {
        mode_t Umask, Mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {027, 0640}};
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Umask);
        umask(c.Umask);
        Written r = ReplaceFile(Path("new.drv"), Filled(0x22));
        // The mask can be read only by setting another, so this one call checks what the save left
        // and puts 022 back.
        EXPECT_EQ(umask(022), c.Umask) << "the save left the umask changed";
        ASSERT_TRUE(r.Succeeded());
        EXPECT_EQ(Mode(Path("new.drv")), c.Mode);
        unlink(Path("new.drv").c_str());
    }
    umask(saved);
}

// A relative link is resolved from the folder that holds it, not from the working directory:
// "../b/target" in a/link leads to b/target. In the chain, a/link leads to a/link2 first and from
// there to b/target.
TEST_F(FileReplacement, SymlinkStaysALinkAndItsTargetGetsTheBytes) {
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
        // 0640 differs from the 0644 that a file created under umask 022 gets, so the mode check
        // below tells a kept mode from a fresh one.
        if (c.TargetExists) WriteFile(Path(c.Target), Filled(0x11), 0640);
        for (const auto& [name, text] : c.Links) ASSERT_EQ(symlink(text.c_str(), Path(name).c_str()), 0);
        const auto beforeA = Names(Path("a")), beforeB = Names(Path("b"));

        const mode_t mask = umask(022);
        ASSERT_TRUE(ReplaceFile(Path(c.Saved), Filled(0x22)).Succeeded());
        umask(mask);
        for (const auto& [name, text] : c.Links) {
            struct stat st {};
            // lstat looks at the link itself; stat would follow it and report the target, hiding a
            // link that had been replaced by a file.
            ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
            EXPECT_EQ(fs::read_symlink(Path(name)).string(), text);
        }
        EXPECT_EQ(ReadFile(Path(c.Target)), Filled(0x22));
        EXPECT_EQ(Mode(Path(c.Target)), c.TargetExists ? 0640 : 0644);
        auto afterB = Names(Path("b"));
        // The dangling link's target is the one name a save may add, and it lies in b; with it
        // taken out, the listing must match the earlier one.
        if (!c.TargetExists) afterB.erase(fs::path(c.Target).filename().string());
        EXPECT_EQ(Names(Path("a")), beforeA);
        EXPECT_EQ(afterB, beforeB);
        for (const auto& [name, text] : c.Links) unlink(Path(name).c_str());
        unlink(Path(c.Target).c_str());
    }
}

TEST_F(FileReplacement, HardLinkedFileIsOverwrittenInPlace) {
    const std::string name = Path("driver.drv"), other = Path("other.drv");
    WriteFile(name, Filled(0x11), 0640);
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    const ino_t inode = Inode(name);
    ASSERT_TRUE(ReplaceFile(name, Filled(0x22)).Succeeded());
    // Both names must still share the old inode. A rename would give the first name a new one and
    // leave the second with the old bytes.
    EXPECT_EQ(Inode(name), inode);
    EXPECT_EQ(Inode(other), inode);
    EXPECT_EQ(ReadFile(name), Filled(0x22));
    EXPECT_EQ(ReadFile(other), Filled(0x22));
    EXPECT_EQ(Mode(name), 0640);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"driver.drv", "other.drv"}));
}

// A new file would be the saver's own; the old one keeps its owner.
TEST_F(FileReplacement, FileOfAnotherOwnerKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    const std::string name = Path("driver.drv");
    WriteFile(name, Filled(0x11), 0644);
    ASSERT_EQ(chown(name.c_str(), Nobody, Nobody), 0);
    const ino_t inode = Inode(name);
    ASSERT_TRUE(ReplaceFile(name, Filled(0x22)).Succeeded());
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(st.st_gid, Nobody);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(ReadFile(name), Filled(0x22));
    EXPECT_EQ(Names(dir), std::set<std::string>{"driver.drv"});
}

// An access control list as the system keeps it: the owner rw, user
// Nobody rw, the group r, the mask rw, others nothing.
std::vector<std::uint8_t> AccessList() {
    std::vector<std::uint8_t> acl;
    // Appends the low byte first, whatever the machine's own order: put(0x10, 2) adds 0x10 and
    // then 0x00. The whole list comes to 4 + 5 * 8 = 44 bytes.
    auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(2, 4);  // version
    // The entries stand in ascending tag order, which the kernel requires. Those that name no
    // particular user carry ~0u as their id, the value the kernel gives back, so the list can
    // later be compared byte for byte.
    const struct {
        std::uint16_t Tag, Perm;
        std::uint32_t Id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 6, Nobody}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
    for (const auto& e : entries) {
        put(e.Tag, 2);
        put(e.Perm, 2);
        put(e.Id, 4);
    }
    return acl;
}

// The list stays, and the group gets no more than it had: the mode's
// group bits of such a file are the list's mask.
TEST_F(FileReplacement, AFileWithAnAccessListKeepsItAndItsGroupGainsNothing) {
    const std::string name = Path("driver.drv");
    WriteFile(name, Filled(0x11), 0660);
    const std::vector<std::uint8_t> acl = AccessList();
    // Some file systems keep no such lists; that is a reason to skip, not a failure of the save.
    if (setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    const ino_t inode = Inode(name);
    ASSERT_TRUE(ReplaceFile(name, Filled(0x22)).Succeeded());
    EXPECT_EQ(ReadFile(name), Filled(0x22));
    EXPECT_EQ(Inode(name), inode);
    // 64 bytes of room to spare, so that a list that had grown would be read and shown as
    // different instead of failing for want of space.
    std::vector<std::uint8_t> kept(acl.size() + 64);
    ssize_t n = getxattr(name.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GT(n, 0) << "the list is gone";
    kept.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(kept, acl);
    EXPECT_EQ(Names(dir), std::set<std::string>{"driver.drv"});
}

// In a folder whose set-group-ID bit gives new files its group, a file of
// another group is written in place, keeping its group; one of the
// folder's group is replaced as usual.
TEST_F(FileReplacement, GroupAFolderGivesNewFilesIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder and a file another group";
    const std::string folder = Path("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, Nobody), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    struct Case {
        const char* Label;
        gid_t FileGroup;
        bool InPlace;
    } cases[] = {
        {"a file of another group than the folder's", 0, true},
        {"a file of the folder's group", Nobody, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string name = folder + "/driver.drv";
        WriteFile(name, Filled(0x11), 0644);
        // Set explicitly, because a file created in this folder starts out with the folder's
        // group, which would make the first case the same as the second.
        ASSERT_EQ(chown(name.c_str(), 0, c.FileGroup), 0);
        const ino_t inode = Inode(name);
        ASSERT_TRUE(ReplaceFile(name, Filled(0x22)).Succeeded());
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, c.FileGroup);
        // The numbers can be compared because a replacement is created while the old file still
        // exists, so it cannot be given the same inode.
        EXPECT_EQ(st.st_ino == inode, c.InPlace);
        EXPECT_EQ(ReadFile(name), Filled(0x22));
        EXPECT_EQ(Names(folder), std::set<std::string>{"driver.drv"});
        unlink(name.c_str());
    }
}

// A save that finds a pipe full asks whether to give up before it waits,
// so that a signal that came just before is not left to a write that never
// returns; a save that finds room is done whole, whatever the answer.
TEST_F(FileReplacement, ASaveIntoAFullPipeAsksBeforeItWaits) {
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
        // The reader comes first and stays open: without one, a non-blocking open for writing
        // fails, and the queued bytes would be lost once the writer closed.
        int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        int queued = 0;
        if (c.Full) {
            int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            const ByteVector page = Filled(0x11, 4096);
            // Ends when the pipe has no room for another page and the non-blocking write fails.
            // Writes of this size go in whole or not at all.
            while (write(writer, page.data(), page.size()) > 0) {
            }
            close(writer);
            ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
        }
        Written r = InChild([&] {
            alarm(10);  // a save that waits for ever ends here
            // Set in the child, so that saves in the other tests are not given up as well.
            AbandonSavesWhen([] { return true; });
            return ReplaceFile(name, Filled(0x22));
        });
        EXPECT_EQ(r.Error, c.Expected);
        int after = 0;
        ASSERT_EQ(ioctl(reader, FIONREAD, &after), 0);
        // A full pipe must hold just what was queued before, with nothing of the abandoned save.
        // Otherwise all 21740 bytes are there, as they fit into a pipe of the default size without
        // a reader taking any.
        EXPECT_EQ(after, c.Full ? queued : static_cast<int>(Size));
        close(reader);
        unlink(name.c_str());
    }
}

// With nothing to ask whether to give up (prdriver), a save into a pipe
// that takes the bytes a page at a time waits for it, as any writer does.
TEST_F(FileReplacement, ASaveIntoASlowPipeWaitsForItsReader) {
    const std::string name = Path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // With room for one page, the 21740 bytes need five full pages and 1260 bytes more, so the
    // save has to wait for the reader several times over.
    fcntl(reader, F_SETPIPE_SZ, 4096);
    ByteVector got;
    // Has to run before the save starts, since the save cannot finish until somebody drains the
    // pipe. The deadline keeps the join below from hanging when the save fails and the bytes never
    // come.
    std::thread drain([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < Size && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t page[4096];
            // Gives -1 while the pipe is empty and 0 while nobody has it open for writing; both
            // only mean trying again after the pause.
            ssize_t n = read(reader, page, sizeof page);
            if (n > 0) got.insert(got.end(), page, page + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Written r = InChild([&] {
        alarm(10);
        return ReplaceFile(name, Filled(0x33));
    });
    // The thread fills got and reads from reader, so it must be finished before either is used or
    // closed here.
    drain.join();
    close(reader);
    EXPECT_EQ(r.Error, 0) << WriteReason(r);
    EXPECT_EQ(got, Filled(0x33, Size));
}

// The bytes on the user's own screen would be control sequences
// from whoever wrote the file.
TEST_F(FileReplacement, TerminalIsRefusedAndSentNothing) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Lets the read at the end return -1 at once when nothing was sent, instead of waiting for
    // bytes that should never come.
    fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string terminal = ptsname(master);
    ASSERT_EQ(symlink(terminal.c_str(), Path("printer").c_str()), 0);
    // Once by the terminal's own name and once through a link, so that a refusal going by the name
    // alone would not pass.
    for (const std::string& name : {terminal, Path("printer")}) {
        SCOPED_TRACE(name);
        Written r = InChild([&] {
            alarm(5);  // a terminal nobody reads holds a write up
            return ReplaceFile(name, Filled(0x1b));
        });
        EXPECT_EQ(r.Error, 1);
        EXPECT_TRUE(r.Terminal);
        EXPECT_EQ(WriteReason(r), "it is a terminal");
    }
    char got;
    EXPECT_EQ(read(master, &got, 1), -1) << "the terminal was sent the bytes";
    EXPECT_EQ(Names(dir), std::set<std::string>{"printer"});
    close(master);
    close(slave);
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

// The helper saves Size bytes of `byte` to `name`, killed on entering the
// `when`th call of one of `calls`. True when it was killed.
bool SaveKilledAt(const std::string& name, int byte, const std::string& calls, int when) {
    // For the first write this reads "inject=?write,?pwrite64:signal=KILL:when=1".
    const std::string inject = "inject=" + calls + ":signal=KILL:when=" + std::to_string(when);
    const std::string value = std::to_string(byte), size = std::to_string(Size);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", ("trace=" + calls).c_str(), "-e", inject.c_str(),
               "--", REPLACE_FILE_HELPER, name.c_str(), value.c_str(), size.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // strace ends itself with the signal that ended the program it traced; the other form is the
    // shell's way of reporting it, 128 + 9 = 137.
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

TEST_F(FileReplacement, KilledMidSaveLeavesTheOldBytesOrTheNew) {
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
    // The question mark makes strace pass over a call that this architecture lacks instead of
    // refusing the whole list.
    const std::string writes = "?write,?pwrite64", syncs = "?fsync,?fdatasync";
    const std::string renames = "?rename,?renameat,?renameat2", unlinks = "?unlink,?unlinkat";
    enum Outcome { Old, New };
    struct Case {
        std::string Label;
        bool Linked;
        std::string Calls;
        // In a linked save the first write copies the old bytes to the backup and the second
        // begins the overwrite, so 1 and 2 strike on either side of a finished backup.
        int When;
        // Killed at the cut, the file already reads as New, because old and new are both Size
        // bytes long and the cut has nothing left to remove.
        Outcome Expected;
        bool BackupKept;  // a whole copy of the old bytes stays beside it
    } cases[] = {
        {"writing the new file", false, writes, 1, Old, false},
        {"syncing the new file", false, syncs, 1, Old, false},
        {"renaming", false, renames, 1, Old, false},
        {"copying to the backup", true, writes, 1, Old, false},
        {"overwriting", true, writes, 2, Old, true},
        {"cutting to the new length", true, "?ftruncate", 1, New, true},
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
        // Whatever else the kill left is the old bytes or part of the new,
        // under a name that tells whose it is.
        bool backup = false;
        for (const auto& left : Names(dir)) {
            if (left == "driver.drv" || left == "other") continue;
            // The prefix is 21 characters long, so a length of 27 leaves six for the part that
            // varies.
            EXPECT_TRUE(left.starts_with(".driver.drv.prconfig-") && left.size() == 27) << left;
            ByteVector data = ReadFile(Path(left));
            // Old bytes must be whole, while new ones may stop anywhere; an empty file passes as
            // new bytes of length 0, which is what a kill at the first write can leave.
            EXPECT_TRUE(data == Filled(0x11) || data == Filled(0x22, data.size())) << left;
            backup = backup || data == Filled(0x11);
        }
        if (c.BackupKept) {
            EXPECT_TRUE(backup) << "no whole backup of the old bytes";
        }
        // Clears the leftovers too, so that the next case cannot take this one's backup for its
        // own.
        for (const auto& left : Names(dir)) unlink(Path(left).c_str());
    }
}

}  // namespace
