#include "files/replace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "files/file_place.h"

namespace {

bool (*gAbandonCheck)() = nullptr;

// The file a save has made beside its target and that can go without loss,
// named in a fixed buffer so that a signal handler may remove it.
char gTempName[PATH_MAX];
volatile std::sig_atomic_t gTempKnown = 0;

void ForgetTemp() { gTempKnown = 0; }

// Writes from where the file stands; every caller has just opened it.
// 0, the system's error number, or ErrorShortWrite. A write that a signal
// cut short gives EINTR when the signal asks for the save to be abandoned:
// a pipe nobody reads would otherwise hold the program for ever.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, bool abandonable = true) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        bool interrupted = (n < 0 && errno == EINTR) || (n > 0 && static_cast<std::size_t>(n) < size - done);
        if (interrupted && abandonable && gAbandonCheck && gAbandonCheck()) return EINTR;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ErrorShortWrite;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Every signal but those a fault raises: blocked, a fault would end the
// program without its handler.
sigset_t AllButFaults() {
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&set, sig);
    return set;
}

// A pipe or device may wait on another process for ever. A signal that came
// just before a blocking write would only be noticed by the next one, so the
// write does not block: only ppoll waits, and between the abandon check and
// the wait signals are let in by ppoll alone, so that each is either seen by
// the check or ends the wait. The write itself lets signals in, so that a
// device that ignores O_NONBLOCK still gives way to one as before; where
// fcntl refuses it, or poll says there is room when there is none, the
// device is written as before.
int WriteWaiting(int fd, const std::uint8_t* data, std::size_t size) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return WriteAll(fd, data, size);
    if (gAbandonCheck == nullptr || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        // Nothing asks to give the save up: a FIFO, opened without waiting,
        // is written waiting for its reader as any other.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return WriteAll(fd, data, size);
    }
    const sigset_t blocked = AllButFaults();
    std::size_t done = 0;
    int error = 0;
    bool roomPromised = false;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        bool full = n < 0 && errno == EAGAIN;
        if (full && roomPromised) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            error = WriteAll(fd, data + done, size - done);
            break;
        }
        if (n < 0 && !full && errno != EINTR) {
            error = errno;
            break;
        }
        if (n == 0) {
            error = ErrorShortWrite;
            break;
        }
        if (n > 0) done += static_cast<std::size_t>(n);
        if (done == size) break;
        sigset_t usual;
        sigprocmask(SIG_BLOCK, &blocked, &usual);
        roomPromised = false;
        if (gAbandonCheck()) {
            error = EINTR;
        } else if (full) {
            pollfd room{fd, POLLOUT, 0};
            int ready = ppoll(&room, 1, nullptr, &usual);
            if (ready < 0 && errno != EINTR) error = errno;
            roomPromised = ready > 0;
        }
        sigprocmask(SIG_SETMASK, &usual, nullptr);
        if (error != 0) break;
    }
    fcntl(fd, F_SETFL, flags);
    return error;
}

int SyncAndClose(int fd) {
    int error = fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A new file beside the target, only this program's, named so that one a
// killed save leaves behind says whose it is and what it belongs to. It is
// known to RemoveSaveTemp until ForgetTemp; signals wait meanwhile, so that
// none comes between its creation and its name being kept.
int CreateBeside(const std::string& target, std::string& name) {
    // A link may lead to a name near the system's limit; the prefix is only a hint.
    name = FolderOf(target) + "/." + BaseOf(target).substr(0, 200) + ".prconfig-XXXXXX";
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const sigset_t blocked = AllButFaults();
    sigset_t usual;
    sigprocmask(SIG_BLOCK, &blocked, &usual);
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) {
        name = templ.data();
        ForgetTemp();
        if (templ.size() <= sizeof gTempName) {
            std::memcpy(gTempName, templ.data(), templ.size());
            gTempKnown = 1;
        }
    }
    sigprocmask(SIG_SETMASK, &usual, nullptr);
    return fd;
}

bool IgnoredModeError(int error) { return error == EPERM || error == ENOTSUP; }

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The bytes written over the file's own, then the file cut to their length.
// A device or pipe takes the bytes in order and has nothing to cut or sync.
int OverwriteInPlace(const std::string& target, const std::uint8_t* data, std::size_t size, int openFlags = 0) {
    int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | openFlags);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    bool regular = S_ISREG(st.st_mode);
    if (error == 0) error = regular ? WriteAll(fd, data, size) : WriteWaiting(fd, data, size);
    if (error == 0 && regular && ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    if (!regular) {
        close(fd);
        return error;
    }
    int closing = SyncAndClose(fd);
    return error ? error : closing;
}

int CopyFile(int from, int to) {
    std::uint8_t buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (int error = WriteAll(to, buf, static_cast<std::size_t>(n))) return error;
        at += n;
    }
}

// A backup that cannot be read whole is never written back: half of it
// would destroy the file the backup is there to keep.
int RestoreFrom(const std::string& backup, const std::string& target) {
    int in = open(backup.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    std::vector<std::uint8_t> old;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(in);
            return error;
        }
        if (n == 0) break;
        old.insert(old.end(), buf, buf + n);
    }
    close(in);
    return OverwriteInPlace(target, old.data(), old.size());
}

bool NotAllowed(int error) { return error == EACCES || error == EPERM; }

// For a file that a new one may not replace (hard links, another owner):
// keep a synced copy beside it while it is overwritten in place, and put
// the copy back if the overwrite fails. Only where no copy may be made at
// all (a folder that takes no new file, a file that may not be read) is it
// overwritten bare; a copy that fails for want of room refuses the save,
// as the overwrite would most likely fail the same way halfway through.
int SaveWithBackup(const std::string& target, ByteSpan bytes) {
    std::string backup;
    int out = CreateBeside(target, backup);
    if (out < 0) {
        int error = errno;
        return NotAllowed(error) ? OverwriteInPlace(target, bytes.data(), bytes.size()) : error;
    }
    int in = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    int opening = in < 0 ? errno : 0;
    int copying = in < 0 ? opening : CopyFile(in, out);
    if (in >= 0) close(in);
    int syncing = SyncAndClose(out);
    if (copying != 0 || syncing != 0) {
        unlink(backup.c_str());
        ForgetTemp();
        if (NotAllowed(opening)) return OverwriteInPlace(target, bytes.data(), bytes.size());
        return copying ? copying : syncing;
    }
    SyncFolder(FolderOf(target));
    // From here the copy may be all that is left of the old file: it stays
    // whatever ends the program.
    ForgetTemp();
    int error = OverwriteInPlace(target, bytes.data(), bytes.size());
    if (error != 0 && RestoreFrom(backup, target) != 0) return error;  // the backup stays
    unlink(backup.c_str());
    return error;
}

// The new file beside it has the owner and group any new file there gets
// (a folder's set-group-ID bit, a file system's own rules): where that is
// not the old file's, a rename would change them.
bool OwnerWouldChange(const struct stat& made, const struct stat& old) {
    return made.st_uid != old.st_uid || made.st_gid != old.st_gid;
}

// A file with an access control list keeps it only where it is written in
// place: a new file would get none, and the permission bits, which then
// carry the list's mask for the group, would give the group what the
// mask allows.
bool HasAccessList(const std::string& target) {
    return getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// Refuse what opening the file for writing would refuse; a rename would
// not. Asked without opening it where the system answers; a sandbox that
// refuses the question (EPERM, ENOSYS) gets the open.
int WritableAsOpened(const std::string& target) {
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    if (errno != EPERM && errno != ENOSYS) return errno;
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

Written Failed(int error) { return {error}; }

}  // namespace

int WriteWhole(int fd, ByteSpan bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

Written ReplaceFile(const std::string& name, ByteSpan bytes) {
    if (name.empty()) return Failed(ENOENT);
    std::string target = name;
    struct stat st {};
    // A name that is no link is the file itself, as lstat has found it.
    bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (int error = FollowLinks(target)) return Failed(error);
        exists = stat(target.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return Failed(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Failed(errno);
        bool terminal = isatty(fd);
        close(fd);
        if (terminal) return {ErrorIsTerminal, true};
        // A pipe whose reader has left since would hold the open for ever.
        int openFlags = S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0;
        return {OverwriteInPlace(target, bytes.data(), bytes.size(), openFlags), false, false};
    }
    if (exists) {
        if (int error = WritableAsOpened(target)) return Failed(error);
        if (st.st_nlink > 1 || HasAccessList(target)) return Failed(SaveWithBackup(target, bytes));
    }

    std::string temp;
    int fd = CreateBeside(target, temp);
    if (fd < 0) {
        int error = errno;
        // A folder that takes no new file: the file itself may still be written.
        if (exists && NotAllowed(error)) return Failed(OverwriteInPlace(target, bytes.data(), bytes.size()));
        return Failed(error);
    }
    struct stat made {};
    bool madeKnown = fstat(fd, &made) == 0;
    if (exists && (!madeKnown || OwnerWouldChange(made, st))) {
        close(fd);
        unlink(temp.c_str());
        ForgetTemp();
        return Failed(SaveWithBackup(target, bytes));
    }
    int error = WriteAll(fd, bytes.data(), bytes.size());
    // A file system whose modes are fixed (one that keeps no owners) refuses
    // the change; the bytes matter more than the bits there.
    if (error == 0 && fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0 && !IgnoredModeError(errno))
        error = errno;
    int closing = SyncAndClose(fd);
    if (error == 0) error = closing;
    if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) unlink(temp.c_str());
    // After the rename a signal's removal of the old name finds nothing.
    ForgetTemp();
    // The folder is not synced: a crash right after may still show the old
    // file, whole, but never a mix. Its sync would double the cost of a save.
    Written written = Failed(error);
    if (error == 0 && madeKnown) {
        written.Device = static_cast<std::uint64_t>(made.st_dev);
        written.Inode = static_cast<std::uint64_t>(made.st_ino);
    }
    return written;
}

void AbandonSavesWhen(bool (*signalPending)()) { gAbandonCheck = signalPending; }

std::string WriteReason(const Written& result) {
    if (result.Terminal) return "it is a terminal";
    if (result.Error == ErrorShortWrite) return "short write";
    return std::strerror(result.Error);
}

int CreateNewFile(const char* name, ByteSpan bytes) {
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // Work kept at the end of a run, a signal's included, is written whole.
    int error = WriteAll(fd, bytes.data(), bytes.size(), false);
    int closing = SyncAndClose(fd);
    if (error == 0) error = closing;
    if (error != 0) unlink(name);
    return error;
}

void RemoveSaveTemp() {
    if (gTempKnown) unlink(gTempName);
    gTempKnown = 0;
}
