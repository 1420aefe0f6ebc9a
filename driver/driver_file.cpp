#include "driver/driver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// reads up to one record; from a file that is not regular only when
// `anyKind`. 0 or the system's error number; `got` says how much came.
int ReadStart(const std::string& name, bool anyKind, FileContent& content, std::size_t& got) {
    content = {};
    got = 0;
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    content.Regular = S_ISREG(st.st_mode);
    if (content.Regular) content.Size = static_cast<std::uint64_t>(st.st_size);
    if (error == 0 && (anyKind || content.Regular))
        error = ReadUpTo(fd, reinterpret_cast<std::uint8_t*>(&content.First), DriverRecordSize, got);
    close(fd);
    return error;
}

}  // namespace

bool SameContent(const FileContent& a, const FileContent& b) {
    return a.Regular == b.Regular && a.Size == b.Size && std::memcmp(&a.First, &b.First, sizeof a.First) == 0;
}

FileResult LoadDriver(DriverRecord& record, const std::string& name, FileContent* content) {
    if (name.size() > MaxFileName) return Failed(ENAMETOOLONG);
    FileContent read_in;
    std::size_t got = 0;
    if (int error = ReadStart(name, true, read_in, got)) return Failed(ErrorCannotOpen, error);
    if (got < DriverRecordSize) return Failed(ErrorShortFile);
    record = read_in.First;
    if (content) *content = read_in;
    return {};
}

FileResult ReadContent(const std::string& name, FileContent& content) {
    std::size_t got = 0;
    return Failed(ReadStart(name, false, content, got));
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

FileResult SaveDriver(const DriverRecord& record, const std::string& name, FileContent* content) {
    if (name.size() > MaxFileName) return Failed(ENAMETOOLONG);
    Written written = ReplaceFile(name, Bytes(record));
    if (content && written.Succeeded())
        *content = {written.Regular, written.Regular ? DriverRecordSize : 0, record};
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
