// prdriver over many files, one process a file as git's textconv runs it,
// beside cat of the same files: the time of a whole pass over the files,
// the best of several rounds, taken in turn so that both see the same
// machine. Usage: prdriver_files PRDRIVER [FILES [ROUNDS]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver_file.h"
#include "prdriver/text_form.h"

extern char** environ;

namespace {

// Drivers as people keep them: each with its own handful of entries.
DriverRecord Driver(int n) {
    DriverRecord r;
    ClearDriver(r);
    Assign(r.Description, "Printer number " + std::to_string(n));
    Assign(r.Init.BeginSeq, "\x1b@");
    for (int k = 0; k < 20 + n % 30; ++k) {
        // 13 shares no factor with 256, so no code comes up twice within a driver and each k adds
        // an entry. For n = 1 the codes are 7, 20, 33 and so on.
        int c = (n * 7 + k * 13) % 256;
        std::string seq = "\x1b(";
        seq += static_cast<char>(c);
        Assign(r.Codes[c].BeginSeq, seq);
        if (k % 3 == 0) Assign(r.Codes[c].EndSeq, "\x1b)0");
        SetMark(r.Codes[c], static_cast<std::uint16_t>(c));
    }
    return r;
}

// Runs each command line to completion, output to /dev/null; seconds.
double Pass(const std::vector<std::vector<std::string>>& commands) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands) {
        std::vector<char*> argv;
        // The pointers borrow from the strings in commands, which outlive the spawn. The cast only
        // meets the signature, as posix_spawn does not change its arguments.
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::perror(argv[0]);
            std::exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s %s failed\n", argv[0], argv[1]);
            std::exit(1);
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: prdriver_files PRDRIVER [FILES [ROUNDS]]\n");
        return 2;
    }
    // posix_spawn does not search PATH, so the program is named by its full path, as cat is below.
    std::string prdriver = std::filesystem::absolute(argv[1]);
    int files = argc > 2 ? std::atoi(argv[2]) : 1000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    char templ[] = "/tmp/prdriver-files.XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path dir = templ;
    std::vector<std::vector<std::string>> cat, show, build;
    for (int n = 0; n < files; ++n) {
        std::string name = (dir / ("printer" + std::to_string(n) + ".drv")).string();
        if (!CreateDriver(Driver(n), name.c_str()).Succeeded()) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
        // The text beside each driver file comes from the same record, so show and build work on
        // matching content.
        std::FILE* text = std::fopen((name + ".txt").c_str(), "w");
        std::fputs(ShowText(Driver(n)).c_str(), text);
        std::fclose(text);
        cat.push_back({"/bin/cat", name});
        show.push_back({prdriver, "show", name});
        build.push_back({prdriver, "build", name + ".txt", name});
    }
    double best_cat = 1e9, best_show = 1e9, best_build = 1e9;
    for (int round = 0; round < rounds; ++round) {
        best_cat = std::min(best_cat, Pass(cat));
        best_show = std::min(best_show, Pass(show));
    }
    // Run once, and after the rounds, because its commands name the same driver files that cat and
    // show read.
    best_build = Pass(build);
    std::filesystem::remove_all(dir);

    // Each best may come from a different round. A ratio above 2 prints MISS but leaves the exit
    // status at 0.
    double ratio = best_show / best_cat;
    std::printf("%-34s %10.1f ms  %7.1f us a file\n", "cat, each file", best_cat * 1e3, best_cat * 1e6 / files);
    std::printf("%-34s %10.1f ms  %7.1f us a file  %.2f x cat (target <= 2 x: %s)\n", "prdriver show, each file",
                best_show * 1e3, best_show * 1e6 / files, ratio, ratio <= 2 ? "pass" : "MISS");
    std::printf("%-34s %10.1f ms  %7.1f us a file\n", "prdriver build, each file (fsync)", best_build * 1e3,
                best_build * 1e6 / files);
    return 0;
}
