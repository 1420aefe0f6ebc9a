// Test support for what writes files, in files/ and driver/: a folder of its
// own for each test, removed with all it holds; files read and written
// whole; a body run in a child that may change its limits and its user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

constexpr uid_t Nobody = 65534;

inline ByteVector ReadFile(const std::string& path) {
    ByteVector data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    std::uint8_t buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
    close(fd);
    return data;
}

inline void WriteFile(const std::string& path, const ByteVector& data, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

inline std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

inline ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs `body` in a forked child and hands back what it returned, a plain
// struct whose first member is a number, -1 where the child gave nothing;
// the child may change its limits, user and folder, and its signal
// handlers, without touching the test. One that hangs is killed after
// `seconds`, and has given nothing.
template <class Body>
auto InChild(const Body& body, int seconds = 30) -> decltype(body()) {
    using Result = decltype(body());
    int pipefd[2];
    if (pipe(pipefd) != 0) return Result{-1};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        Result r = body();
        ssize_t ignored = write(pipefd[1], &r, sizeof r);
        (void)ignored;
        _exit(0);
    }
    close(pipefd[1]);
    Result r{-1};
    pollfd answer{pipefd[0], POLLIN, 0};
    ssize_t got = poll(&answer, 1, seconds * 1000) == 1 ? read(pipefd[0], &r, sizeof r) : -1;
    close(pipefd[0]);
    if (got < 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) return Result{-1};
    return r;
}

// Under root, the permission cases would all pass as root passes every check.
inline bool DropPrivileges() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0;
}

constexpr int CannotDrop = -2;

class TestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/prconfig-files.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        if (geteuid() == 0) chmod(dir.c_str(), 0755);  // an unprivileged child must get in
    }
    void TearDown() override {
        namespace fs = std::filesystem;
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
