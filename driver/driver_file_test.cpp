/*
 * Runs loading, saving and comparing against real files, pipes and a pseudo-terminal, and checks
 * the bytes stored, the caller's record and the error reported. Records are mostly one repeated
 * byte, so that a partly changed one shows at once; 0x5A usually marks a record that a failed load
 * must leave alone. One test instead gives the fields varied patterns, to prove the file's layout.
 * Checks that depend on permissions run in a child process without privileges, and the test is
 * skipped where these cannot be dropped.
 */
#include "driver/driver_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/test_folder.h"

namespace {

// One record long unless a size is given, as for files that are too short or too long.
ByteVector Filled(std::uint8_t byte, std::size_t size = DriverRecordSize) { return ByteVector(size, byte); }

// Fills the length bytes too, so a count may exceed its capacity (0x5A is 90, over 40). Loading
// and saving treat the record as plain bytes, so this does not matter here.
DriverRecord RecordOf(std::uint8_t byte) {
    DriverRecord r;
    std::memset(&r, byte, sizeof r);
    return r;
}

// Covers the whole record, including what lies past the length of a counted string, which must
// also survive a save and load.
ByteVector BytesOf(const DriverRecord& r) { return {Bytes(r).begin(), Bytes(r).end()}; }

using DriverFile = TestFolder;

// ---- The record's bytes ----------------------------------------------------

struct Field {
    std::string Name;
    // Written out from the format rather than taken from the struct, so that a moved member shows
    // as a difference.
    std::size_t Offset;
    std::size_t Size;
    // Finds the field's first byte through the struct's own members, independently of Offset.
    std::function<std::uint8_t*(DriverRecord&)> In;
};

// Every field of the record, at the offset the file format gives it.
std::vector<Field> AllFields() {
    std::vector<Field> fields{
        {"Description.Length", 0, 1, [](DriverRecord& r) { return &r.Description.Length; }},
        {"Description.Content", 1, 67, [](DriverRecord& r) { return r.Description.Content; }},
    };
    // Adds the five fields of one entry, 84 bytes in all: 2 for the mark and 1 + 40 for each
    // sequence. The inner lambdas copy `e`, because they are called after this call has returned.
    auto entry = [&fields](const std::string& name, std::size_t base, std::function<CodeEntry&(DriverRecord&)> e) {
        fields.push_back({name + ".Mark", base, 2, [e](DriverRecord& r) { return e(r).Mark; }});
        fields.push_back({name + ".BeginSeq.Length", base + 2, 1, [e](DriverRecord& r) { return &e(r).BeginSeq.Length; }});
        fields.push_back({name + ".BeginSeq.Content", base + 3, 40, [e](DriverRecord& r) { return e(r).BeginSeq.Content; }});
        fields.push_back({name + ".EndSeq.Length", base + 43, 1, [e](DriverRecord& r) { return &e(r).EndSeq.Length; }});
        fields.push_back({name + ".EndSeq.Content", base + 44, 40, [e](DriverRecord& r) { return e(r).EndSeq.Content; }});
    };
    entry("Init", 68, [](DriverRecord& r) -> CodeEntry& { return r.Init; });
    entry("Fini", 152, [](DriverRecord& r) -> CodeEntry& { return r.Fini; });
    // Init ends at 68 + 84 = 152 and Fini at 236, where the table begins; 256 entries of 84 bytes
    // end at 21,740, the size of the record. `i` is captured by value, as the lambda outlives the
    // loop.
    for (std::size_t i = 0; i < 256; ++i)
        entry("Codes[" + std::to_string(i) + "]", 236 + 84 * i, [i](DriverRecord& r) -> CodeEntry& { return r.Codes[i]; });
    return fields;
}

// Distinct per field and per byte; length bytes stay below the capacity so
// that every counted string has a tail past its value.
std::uint8_t Pattern(std::size_t field, std::size_t i, std::size_t size) {
    // A field of one byte is a length here and gets 1 to 23, under the capacity of 40: field 3,
    // Init.BeginSeq.Length, gets 4.
    if (size == 1) return static_cast<std::uint8_t>(field % 23 + 1);
    // Steps of 11 do not repeat within 256 bytes, so bytes swapped or shifted inside a field show.
    return static_cast<std::uint8_t>((field * 37 + i * 11 + 5) % 256);
}

TEST_F(DriverFile, EveryFieldIsSavedAtItsOffsetAndLoadsBack) {
    const auto fields = AllFields();
    DriverRecord record;
    std::memset(&record, 0, sizeof record);
    ByteVector expected(DriverRecordSize, 0);
    // Counts how many fields claim each byte of the file.
    std::vector<int> written(DriverRecordSize, 0);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        std::uint8_t* in = fields[k].In(record);
        for (std::size_t i = 0; i < fields[k].Size; ++i) {
            in[i] = Pattern(k, i, fields[k].Size);
            expected[fields[k].Offset + i] = Pattern(k, i, fields[k].Size);
            ++written[fields[k].Offset + i];
        }
    }
    // Exactly one claim per byte means that the table of fields has neither gaps nor overlaps, so
    // the comparisons below cover the whole record.
    for (std::size_t at = 0; at < DriverRecordSize; ++at) ASSERT_EQ(written[at], 1) << "byte " << at;

    const std::string name = Path("driver.drv");
    ASSERT_TRUE(SaveDriver(record, name).Succeeded());
    // Compared field by field, so that a failure names the field. Loading alone could not show a
    // wrong layout, as a save and a load that share it would still agree.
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
    // Filled first, so that a byte ClearDriver missed would reach the file as 0xA5.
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
        // The pattern repeats every 251 bytes, and 21,740 leaves 154 when divided by that, so the
        // file's last 21,740 bytes or those from a second record on would not pass for the first.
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
            // Both names still lead to one file, so the save wrote into it; a replacement would
            // have left the other name with the old bytes.
            EXPECT_EQ(Inode(name), Inode(Path("other")));
        }
        // Frees the name, which link refuses to reuse. In the round without a link there is
        // nothing to remove and the failure is ignored.
        unlink(Path("other").c_str());
    }
}

TEST_F(DriverFile, ShortFileGives100AndLeavesTheRecord) {
    // Nothing, a single byte, and one byte less than a record, the longest file that must still be
    // refused.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, DriverRecordSize - 1}) {
        SCOPED_TRACE(size);
        WriteFile(Path("short.drv"), Filled(0x33, size));
        // Differs from the file's 0x33, so that bytes copied before the length was checked would
        // show.
        DriverRecord record = RecordOf(0x5A);
        FileResult r = LoadDriver(record, Path("short.drv"));
        EXPECT_EQ(r.Number, ErrorShortFile);
        EXPECT_EQ(BytesOf(record), Filled(0x5A));
    }
}

TEST_F(DriverFile, UnopenableFileGives103WithTheSystemsReason) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    // A folder can be opened for reading, and it is the read that fails with EISDIR; the missing
    // names fail at the open. Both give 103 with the system's number beside it.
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

// A terminal's bytes are someone's keys, not a driver: they stay unread,
// and the reason says what the name is.
TEST_F(DriverFile, TerminalIsNotLoadedAndItsKeysStay) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The newline matters: by default a terminal hands over input by the line, so without it poll
    // would see nothing.
    ASSERT_EQ(write(master, "k\n", 2), 2);
    // The keys reach the terminal's side a moment later, on the system's time.
    pollfd arrived{slave, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1) << "the keys never reached the terminal";
    DriverRecord record = RecordOf(0x5A);
    // Opens the terminal by name a second time; the descriptor kept here still sees the same input
    // queue.
    FileResult r = LoadDriver(record, ptsname(master));
    EXPECT_EQ(r.Number, ErrorCannotOpen);
    EXPECT_TRUE(r.Terminal);
    EXPECT_EQ(Reason(r), "it is a terminal");
    EXPECT_EQ(BytesOf(record), Filled(0x5A));
    // FIONREAD counts the waiting bytes without taking them, so both the k and the newline must
    // still be there.
    int waiting = 0;
    ASSERT_EQ(ioctl(slave, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 2) << "the terminal's input was read";
    close(master);
    close(slave);
}

// A name is refused rather than cut, so the file at its first 79
// characters is never the one read or written.
TEST_F(DriverFile, NamesLongerThan79AreRefused) {
    // The limit counts the whole path: with a folder name of 20 characters and the slash, 58 are
    // left for the file. The assertion below confirms the sum.
    const std::string at79 = Path(std::string(MaxFileName - dir.size() - 1, 'n'));
    const std::string at80 = at79 + "x";
    ASSERT_EQ(at79.size(), 79u);
    ASSERT_TRUE(SaveDriver(RecordOf(0x11), at79).Succeeded());
    DriverRecord record = RecordOf(0);
    ASSERT_TRUE(LoadDriver(record, at79).Succeeded());
    EXPECT_EQ(BytesOf(record), Filled(0x11));

    // The length is checked before the file system is touched, so the error comes as Number
    // itself, not as a SystemError beside 103.
    EXPECT_EQ(SaveDriver(RecordOf(0x22), at80).Number, ENAMETOOLONG);
    EXPECT_EQ(LoadDriver(record, at80).Number, ENAMETOOLONG);
    EXPECT_EQ(BytesOf(record), Filled(0x11));
    EXPECT_EQ(ReadFile(at79), Filled(0x11));
    // No second name appeared, neither the long one nor a leftover of the refused save.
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
        // The first letter is left out so that a capital matches too.
        EXPECT_EQ(Reason(c.Result).find("etwork"), std::string::npos);
        EXPECT_EQ(Reason(c.Result).find("onnection"), std::string::npos);
    }
}

// Loading opens the file for reading only.
TEST_F(DriverFile, LoadNeedsOnlyReadPermission) {
    struct Case {
        mode_t Mode;
        int Number;
        int SystemError;
    } cases[] = {{0444, 0, 0}, {0400, 0, 0}, {0200, ErrorCannotOpen, EACCES}};
    // 0444 and 0400 would fail if the load asked for write access; 0200 allows writing alone, so
    // the open gives EACCES.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        const std::string name = Path("driver.drv");
        WriteFile(name, Filled(0x11), c.Mode);
        GiveAway(name);
        // Root passes permission checks whatever the mode says, so the load runs in a child that
        // has given up its rights.
        FileResult r = InChild([&]() -> FileResult {
            if (!DropPrivileges()) return {CannotDrop, errno};
            DriverRecord record = RecordOf(0x5A);
            FileResult loaded = LoadDriver(record, name);
            // The child's record is out of the parent's reach and must be checked here; -1 matches
            // no Number in the table, so the parent's comparison fails.
            if (BytesOf(record) != Filled(loaded.Succeeded() ? 0x11 : 0x5A)) return {-1, 0};
            return loaded;
        });
        if (r.Number == CannotDrop) GTEST_SKIP() << "cannot become user 65534: " << std::strerror(r.SystemError);
        EXPECT_EQ(r.Number, c.Number);
        EXPECT_EQ(r.SystemError, c.SystemError);
        // The next round starts without a file, so the mode and owner of this one cannot carry
        // over.
        unlink(name.c_str());
    }
}

// ---- Pipes and what a file held ---------------------------------------------

// A pipe is written in order and read without waiting for a writer.
TEST_F(DriverFile, PipeTakesTheRecordAndNeverHoldsALoadUp) {
    const std::string name = Path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    // Opened before the save, so that the pipe has a reader when the record is written. O_NONBLOCK
    // lets this open succeed although no writer exists yet.
    int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(SaveDriver(RecordOf(0x22), name).Succeeded());
    // Room for one byte more than a record, so that a save that wrote too much would show in the
    // count. The record fits the pipe's usual buffer, which is why the save can finish before
    // anything is read.
    ByteVector got(DriverRecordSize + 1);
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(DriverRecordSize));
    got.resize(DriverRecordSize);
    EXPECT_EQ(got, Filled(0x22));
    close(reader);

    // With no writer, a read from the pipe gives the end at once, so the load gets 0 bytes and
    // reports a short file.
    FileResult r = InChild([&] {
        alarm(10);  // a load that waits for a writer ends here
        DriverRecord record = RecordOf(0);
        return LoadDriver(record, name);
    });
    EXPECT_EQ(r.Number, ErrorShortFile);
}

// What a run knows of a file to tell a change later: from a regular file
// its length and first record; a pipe's bytes are someone else's and stay.
TEST_F(DriverFile, ContentIsTheLengthAndFirstRecordOfARegularFile) {
    const std::string name = Path("long.drv");
    // Five bytes past the record make the length differ from what is loaded: Size must be 21,745
    // although First holds 21,740.
    ByteVector data = Filled(0x11, DriverRecordSize + 5);
    WriteFile(name, data);
    DriverRecord record = RecordOf(0);
    FileContent loaded;
    ASSERT_TRUE(LoadDriver(record, name, &loaded).Succeeded());
    EXPECT_TRUE(loaded.Regular);
    EXPECT_EQ(loaded.Size, DriverRecordSize + 5);
    EXPECT_EQ(BytesOf(loaded.First), Filled(0x11));
    bool same = false;
    ASSERT_TRUE(StillHolds(name, loaded, same).Succeeded());
    EXPECT_TRUE(same);

    SavedFile made;
    ASSERT_TRUE(SaveDriver(RecordOf(0x22), name, &made).Succeeded());
    EXPECT_TRUE(made.Holds);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The file has a single link and is replaced, so the numbers must be those of the new file now
    // under the name.
    EXPECT_EQ(made.Device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(made.Inode, static_cast<std::uint64_t>(st.st_ino));
    // `loaded` still describes the file before the save, which differs in both its length and its
    // bytes.
    ASSERT_TRUE(StillHolds(name, loaded, same).Succeeded());
    EXPECT_FALSE(same);
    // Put together by hand from what was saved, without reading the file again.
    FileContent saved{true, DriverRecordSize, RecordOf(0x22)};
    ASSERT_TRUE(StillHolds(name, saved, same).Succeeded());
    EXPECT_TRUE(same);
    // StillHolds passes the system's number on as Number, where a load would give 103.
    EXPECT_EQ(StillHolds(Path("missing.drv"), saved, same).Number, ENOENT);

    const std::string pipe = Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Stays open to the end, since a pipe loses its bytes once both sides are closed.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // `made` still has the regular file's values, so the save must overwrite them with false and
    // 0.
    ASSERT_TRUE(SaveDriver(RecordOf(0x33), pipe, &made).Succeeded());
    EXPECT_FALSE(made.Holds);
    EXPECT_EQ(made.Inode, 0u);
    ASSERT_TRUE(StillHolds(pipe, saved, same).Succeeded());
    EXPECT_FALSE(same);
    ByteVector got(DriverRecordSize);
    // The whole record is still in the pipe, so the StillHolds call before it took nothing.
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(DriverRecordSize));
    close(reader);
}

// Which differences tell a file changed: one byte of the record, the
// length past it, or a short file where a record was.
TEST_F(DriverFile, StillHoldsTellsEachDifference) {
    const std::string name = Path("known.drv");
    ByteVector data = Filled(0x11, DriverRecordSize + 5);
    WriteFile(name, data);
    const FileContent known{true, DriverRecordSize + 5, RecordOf(0x11)};
    struct Case {
        const char* What;
        ByteVector Bytes;
        bool Same;
    };
    ByteVector oneByte = data;
    // The last byte compared, which a comparison one byte too short would miss.
    oneByte[DriverRecordSize - 1] = 0x12;
    ByteVector pastRecord = data;
    pastRecord[DriverRecordSize + 4] = 0x12;  // not compared: only the length and first record are kept
    const Case cases[] = {
        {"unchanged", data, true},
        {"last byte of the record", oneByte, false},
        {"a byte past the record", pastRecord, true},
        {"longer", Filled(0x11, DriverRecordSize + 6), false},
        {"short", Filled(0x11, 100), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        WriteFile(name, c.Bytes);
        // Starts as the wrong answer, so that a call that leaves it unset fails.
        bool same = !c.Same;
        ASSERT_TRUE(StillHolds(name, known, same).Succeeded()) << c.What;
        EXPECT_EQ(same, c.Same) << c.What;
    }
}

// The look that compares leaves the file's access time alone where it may.
TEST_F(DriverFile, StillHoldsLeavesTheAccessTime) {
    const std::string name = Path("atime.drv");
    WriteFile(name, Filled(0x11));
    // Sets the access time far back and leaves the modification time as it is. With relatime, an
    // access time older than the last modification is renewed by an ordinary read, so a read
    // without O_NOATIME would show.
    struct timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    bool same = false;
    ASSERT_TRUE(StillHolds(name, {true, DriverRecordSize, RecordOf(0x11)}, same).Succeeded());
    EXPECT_TRUE(same);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);

    // Another user's file, which the system reads only as an ordinary
    // read, is still compared.
    FileResult r = InChild([&]() -> FileResult {
        // O_NOATIME is refused with EPERM to a user who neither owns the file nor is privileged,
        // so this goes through the second open in StillHolds.
        if (!DropPrivileges()) return {CannotDrop, errno};
        bool held = false;
        FileResult looked = StillHolds(name, {true, DriverRecordSize, RecordOf(0x11)}, held);
        // A look that succeeds but finds a difference becomes -1, as `held` itself does not reach
        // the parent.
        return looked.Succeeded() && !held ? FileResult{-1, 0} : looked;
    });
    if (r.Number == CannotDrop) GTEST_SKIP() << "cannot become user 65534: " << std::strerror(r.SystemError);
    EXPECT_EQ(r.Number, 0);
}

}  // namespace
