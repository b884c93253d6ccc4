// What the converter's batch benchmarks share: typical files (menus and
// bulletins of a few KB, the same bytes in every run) and commands run and
// timed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "figures.h"

extern char** environ;

namespace varnook::bench {

// A small fixed generator, so that every run makes the same files.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Lines of words and box drawing, a colour code now and then, CR LF ends.
inline std::string typical_file(Random& random, std::size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    static const char text[] = "abcdefghijklmnopqrstuvwxyz    .,:\xc4\xcd\xb3\xba\xdb\xb0";
    std::string out;
    while (out.size() < size) {
        if (random.below(4) == 0) {
            out += '@';
            out += hex[random.below(8)];
            out += hex[random.below(16)];
            out += '@';
        }
        const int length = 10 + random.below(68);
        for (int i = 0; i < length; ++i) out += text[random.below(static_cast<int>(sizeof text - 1))];
        out += "\r\n";
    }
    return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a command with standard output to `output` (a path), standard error
// to /dev/null with `discard_errors`; its exit status, its peak resident size
// in KiB and its CPU time (user and system) in seconds.
inline int run(const std::vector<std::string>& command, const char* output, long* peak_kib = nullptr,
               double* cpu_seconds = nullptr, bool discard_errors = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (discard_errors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 127;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (peak_kib != nullptr) *peak_kib = usage.ru_maxrss;
    auto as_seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    if (cpu_seconds != nullptr) *cpu_seconds = as_seconds(usage.ru_utime) + as_seconds(usage.ru_stime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace varnook::bench
