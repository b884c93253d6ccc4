// varnook_stop_storm PID SECONDS [once]: stops and continues process PID
// back to back (SIGTSTP, SIGCONT, SIGTSTP, ...) until it is gone or SECONDS
// are up, and ends with SIGCONTs until PID is seen running. With `once` the
// storm's last SIGCONT is the only one at its end: the process must not
// stop after it. Prints the number of stops sent.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// True when PID is stopped (state T in /proc/PID/stat), asked a few times.
bool stopped(pid_t pid) {
    for (int look = 0; look < 5; ++look) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) return false;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        const char* name_end = read ? std::strrchr(line, ')') : nullptr;
        if (name_end != nullptr && name_end[1] == ' ' && name_end[2] == 'T') return true;
        usleep(2'000);
    }
    return false;
}

int main(int argc, char** argv) {
    const bool once = argc == 4 && std::strcmp(argv[3], "once") == 0;
    if (argc != 3 && !once) {
        std::fputs("usage: varnook_stop_storm PID SECONDS [once]\n", stderr);
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const double seconds = std::atof(argv[2]);
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long stops = 0;
    for (;;) {
        if (kill(pid, SIGTSTP) != 0) break;
        ++stops;
        kill(pid, SIGCONT);
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9 > seconds) break;
    }
    for (int tries = 0; !once && tries < 100 && stopped(pid); ++tries) {
        kill(pid, SIGCONT);
        usleep(10'000);
    }
    if (!once) kill(pid, SIGCONT);
    std::printf("%ld\n", stops);
    return 0;
}
