#include "driver/driver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

FileResult Failed(int number, int systemError = 0) { return {number, systemError}; }

// Reads until want bytes or the end. 0 or the system's error number.
int ReadUpTo(int fd, std::uint8_t* into, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
        ssize_t n = read(fd, into + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// Opens the name for reading, without waiting on a pipe or terminal, and
// reads up to one record. 0 or the system's error number; `got` says how
// much came. A terminal is left unread: its bytes are someone's keys.
int ReadStart(const std::string& name, FileContent& content, std::size_t& got, bool& terminal) {
    content = {};
    got = 0;
    terminal = false;
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && S_ISCHR(st.st_mode) && isatty(fd)) {
        close(fd);
        terminal = true;
        return ErrorIsTerminal;
    }
    content.Regular = S_ISREG(st.st_mode);
    if (content.Regular) content.Size = static_cast<std::uint64_t>(st.st_size);
    if (error == 0)
        error = ReadUpTo(fd, reinterpret_cast<std::uint8_t*>(&content.First), DriverRecordSize, got);
    close(fd);
    return error;
}

}  // namespace

FileResult LoadDriver(DriverRecord& record, const std::string& name, FileContent* content) {
    if (name.size() > MaxFileName) return Failed(ENAMETOOLONG);
    FileContent read_in;
    std::size_t got = 0;
    bool terminal = false;
    if (int error = ReadStart(name, read_in, got, terminal)) return {ErrorCannotOpen, error, terminal};
    if (got < DriverRecordSize) return Failed(ErrorShortFile);
    record = read_in.First;
    if (content) *content = read_in;
    return {};
}

FileResult StillHolds(const std::string& name, const FileContent& then, bool& same) {
    same = false;
    // A look to compare is no use of the file: where the system allows it
    // (the file is this user's), its access time stays as it was.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(name.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(name.c_str(), flags);
    if (fd < 0) return Failed(errno);
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    bool regular = S_ISREG(st.st_mode);
    std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Not cleared first (a record is 21 KB): what a short file leaves
    // unread counts as zero bytes.
    std::uint8_t now[DriverRecordSize];
    std::size_t got = 0;
    if (error == 0 && regular) error = ReadUpTo(fd, now, DriverRecordSize, got);
    close(fd);
    if (error != 0) return Failed(error);
    const std::uint8_t* was = Bytes(then.First).data();
    same = regular == then.Regular && size == then.Size && std::memcmp(now, was, got) == 0 &&
           std::all_of(was + got, was + DriverRecordSize, [](std::uint8_t b) { return b == 0; });
    return {};
}

FileResult ReadInputStart(int fd, std::size_t bound, InputStart& start) {
    start = {};
    // One byte past the bound tells whether more follow.
    start.Bytes.resize(bound + 1);
    std::size_t got = 0;
    int error = ReadUpTo(fd, reinterpret_cast<std::uint8_t*>(start.Bytes.data()), bound + 1, got);
    if (error != 0) return Failed(ErrorCannotOpen, error);
    start.Bytes.resize(got < bound ? got : bound);
    start.Size = got;
    if (got <= bound) return {};
    // A regular file's length is what is left of it from where the read
    // began; one whose size says less than it gave (of /proc) is taken as
    // a pipe.
    struct stat st {};
    off_t after = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && after >= 0 && st.st_size >= after) {
        start.Size = static_cast<std::uint64_t>(st.st_size - after) + got;
    } else {
        start.Size = bound;
        start.SizeKnown = false;
    }
    return {};
}

FileResult SaveDriver(const DriverRecord& record, const std::string& name, SavedFile* saved) {
    if (name.size() > MaxFileName) return Failed(ENAMETOOLONG);
    Written written = ReplaceFile(name, Bytes(record));
    if (saved && written.Succeeded()) *saved = {written.Regular, written.Device, written.Inode};
    return {written.Error, 0, written.Terminal};
}

FileResult CreateDriver(const DriverRecord& record, const char* name) {
    return Failed(CreateNewFile(name, Bytes(record)));
}

std::string Reason(const FileResult& result) {
    if (!result.Terminal && result.Number == ErrorShortFile) return "the file is shorter than 21,740 bytes";
    if (!result.Terminal && result.Number == ErrorCannotOpen)
        return result.SystemError ? std::strerror(result.SystemError) : "the file could not be opened or read";
    return WriteReason({result.Number, result.Terminal});
}
