#include "editor/run_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/driver_file.h"

namespace {

constexpr int MaxSaveNumber = 999;

bool WriteNew(const std::string& name, const DriverRecord& record, int& error) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const auto bytes = Bytes(record);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool whole = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!whole) {
        error = EIO;
        unlink(name.c_str());
    }
    return whole;
}

// NAME, NAME.1, NAME.2, ...: the first that does not exist yet.
std::string SaveUnder(const std::string& base, const DriverRecord& record) {
    for (int n = 0; n <= MaxSaveNumber; ++n) {
        std::string name = n == 0 ? base : base + "." + std::to_string(n);
        int error = 0;
        if (WriteNew(name, record, error)) return name;
        if (error != EEXIST) return {};
    }
    return {};
}

[[noreturn]] void End(Editor& ed, std::string message, RunOutcome outcome) {
    if (HasUnsavedChanges(ed) && (outcome.Signal || ed.Con.InputEnded)) {
        std::string saved = EmergencySave(ed);
        message += saved.empty() ? " Unsaved changes could not be kept." : " Unsaved changes are in " + saved + ".";
    }
    WriteDirect(ed.Con, message);
    Present(ed.Con);
    throw RunEnd{outcome};
}

}  // namespace

void Check(Editor& ed) {
    const Console& con = ed.Con;
    if (con.Signal)
        End(ed, "prconfig ended by signal " + std::to_string(con.Signal) + ".", {128 + con.Signal, con.Signal});
    if (con.Failure)
        End(ed, "prconfig ended: error " + std::to_string(con.Failure) + " (" + std::strerror(con.Failure) + ").",
            {con.Failure, 0});
}

void Say(Editor& ed, std::string_view text) {
    WriteText(ed.Con, text);
    Check(ed);
}

std::string Ask(Editor& ed, std::size_t capacity) {
    std::string line = ReadLine(ed.Con, capacity);
    Check(ed);
    return line;
}

bool HasUnsavedChanges(const Editor& ed) { return std::memcmp(&ed.Driver, &ed.Stored, sizeof ed.Driver) != 0; }

std::string EmergencySave(const Editor& ed) {
    if (!ed.DriverFileName.empty()) {
        std::string name = SaveUnder(ed.DriverFileName + ".save", ed.Driver);
        if (!name.empty()) return name;
    }
    return SaveUnder("prconfig." + std::to_string(getpid()) + ".save", ed.Driver);
}
