// The session's folder: made, checked for the saves, removed on every way out.
#include "bench/folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string gFolder;  // removed on every way out
std::vector<pid_t> gRunning;

}  // namespace

void EndOnDie(pid_t pid) { gRunning.push_back(pid); }
void Reaped(pid_t pid) { gRunning.erase(std::remove(gRunning.begin(), gRunning.end(), pid), gRunning.end()); }

void Die(const std::string& message) {
    std::fprintf(stderr, "driver: %s\n", message.c_str());
    for (pid_t pid : gRunning) kill(pid, SIGKILL);
    if (!gFolder.empty()) RemoveFolder(gFolder);
    std::exit(1);
}

std::string MakeFolder() {
    char templ[] = "/tmp/prconfig-bench.XXXXXX";
    if (mkdtemp(templ) == nullptr) Die(std::string("mkdtemp: ") + std::strerror(errno));
    gFolder = templ;
    return templ;
}

void RemoveFolder(const std::string& folder) {
    // Only what the runs leave: the saved files, any copies beside them,
    // strace's summary.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
    if (folder == gFolder) gFolder.clear();
}

void CheckSaved(const std::string& file, const std::string& who) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || st.st_size != 21740)
        Die("the " + who + " session's saves left no 21,740-byte file " + file);
    unlink(file.c_str());
}
