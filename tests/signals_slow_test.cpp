// Signals against whole runs of build/varnook, many times over: a signal at
// a random moment of a run's first milliseconds, and a minute-long storm of
// stops and continues under job control. Each run must end its documented
// way and leave the terminal's modes as it found them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_run.h"
#include "support/scratch_folder.h"

extern char** environ;

namespace varnook::testing {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

class SignalsUnderFire : public ScratchFolderTest {};

// A signal in the first 5 ms, as early as the handlers may still be missing:
// the run ends as the signal (or, once it is the break key, the break) ends
// it, and the modes are as found every time.
TEST_F(SignalsUnderFire, ASignalInTheFirstMillisecondsLeavesTheModesAsFound) {
    struct Case {
        int signal_number;
        int runs;
        std::set<int> codes;  // before the handlers, and after
    };
    const Case cases[] = {
        {SIGINT, 300, {128 + SIGINT, 255}},
        {SIGTERM, 200, {128 + SIGTERM}},
    };
    const std::string text = file("text.txt", std::string(200, 'a'));
    std::mt19937 random(20261224);
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        int modes_left = 0;
        for (int run_number = 0; run_number < c.runs; ++run_number) {
            PtyRun run({.arguments = {text}});
            ::usleep(std::uniform_int_distribution<unsigned>(0, 5000)(random));
            run.send_signal(c.signal_number);
            const int code = run.finish(seconds(10));
            EXPECT_TRUE(c.codes.count(code) == 1) << "run " << run_number << " ended with " << code;
            if (!same_modes(run.modes_before(), run.modes_now())) ++modes_left;
        }
        EXPECT_EQ(modes_left, 0) << "runs that left the run's modes, of " << c.runs;
    }
}

// Starts the storm helper against `pid` for at most `limit_seconds`; with
// `once`, its last SIGCONT is not followed by more.
pid_t start_storm(pid_t pid, int limit_seconds, bool once = false) {
    const std::string pid_text = std::to_string(pid), limit_text = std::to_string(limit_seconds);
    char* const argv[] = {const_cast<char*>(VARNOOK_STOP_STORM), const_cast<char*>(pid_text.c_str()),
                          const_cast<char*>(limit_text.c_str()), const_cast<char*>(once ? "once" : nullptr),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t storm = -1;
    if (posix_spawn(&storm, VARNOOK_STOP_STORM, &actions, nullptr, argv, environ) != 0) storm = -1;
    posix_spawn_file_actions_destroy(&actions);
    return storm;
}

// A minute of stops and continues sent back to back: first 40 seconds at
// one long run, which must still be running afterwards and end as SIGTERM
// ends it; then 20 seconds of short runs, each under a storm from its last
// few bytes through its end, where the terminal is given back. None may
// crash, none may leave the run's modes behind.
TEST_F(SignalsUnderFire, AStormOfStopsAndContinuesNeitherCrashesNorLeavesTheModes) {
    {
        const std::string long_text = file("long.txt", std::string(60000, 'x'));
        PtyRun run({.arguments = {long_text}, .job_control = true});
        const pid_t storm = start_storm(run.program_pid(), 40);
        ASSERT_GT(storm, 0);
        waitpid(storm, nullptr, 0);
        ASSERT_EQ(kill(run.program_pid(), 0), 0) << "the long run did not outlive the storm";
        run.send_signal(SIGTERM);
        EXPECT_EQ(run.finish(seconds(10)), 128 + SIGTERM);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }

    const std::string text = file("text.txt", "@1E@ab\r\n@07@end");
    const auto until = steady_clock::now() + seconds(20);
    int runs = 0, crashed = 0, modes_left = 0;
    while (steady_clock::now() < until) {
        PtyRun run({.arguments = {text}, .job_control = true});
        ASSERT_TRUE(run.wait_for("ab"));
        const pid_t storm = start_storm(run.program_pid(), 60);
        ASSERT_GT(storm, 0);
        const int code = run.finish(seconds(90));
        waitpid(storm, nullptr, 0);
        ++runs;
        if (code != 0) {
            ++crashed;
            ADD_FAILURE() << "run " << runs << " ended with " << code;
        }
        if (!same_modes(run.modes_before(), run.modes_now())) ++modes_left;
    }
    EXPECT_EQ(crashed, 0) << "of " << runs << " runs";
    EXPECT_EQ(modes_left, 0) << "of " << runs << " runs";
    std::printf("%d short runs under the storm\n", runs);
}

// Storms of 20 seconds, each ended by a single SIGCONT, against 20 runs (5
// at a time, each run paced for longer than its storm): every run ends by
// itself afterwards, none is left stopped waiting for another continue.
TEST_F(SignalsUnderFire, EveryRunEndsByItselfAfterAStormsLastContinue) {
    const std::string text = file("paced.txt", "@1E@go\r\n@07@" + std::string(11000, 'x'));
    constexpr int runs = 20, at_once = 5;
    for (int first = 0; first < runs; first += at_once) {
        std::vector<std::thread> threads;
        for (int number = first; number < first + at_once; ++number) {
            threads.emplace_back([&text, number] {
                PtyRun run({.arguments = {text}, .job_control = true});
                if (!run.wait_for("go")) {
                    ADD_FAILURE() << "run " << number << " did not start";
                    return;
                }
                const pid_t storm = start_storm(run.program_pid(), 20, true);
                if (storm <= 0) {
                    ADD_FAILURE() << "no storm";
                    return;
                }
                waitpid(storm, nullptr, 0);
                if (run.wait_until_stopped(std::chrono::seconds(1)) && !run.wait_until_running(seconds(3))) {
                    ADD_FAILURE() << "run " << number << " was left stopped after the storm's last SIGCONT";
                    kill(run.program_pid(), SIGCONT);
                }
                const int code = run.finish(seconds(60));
                EXPECT_EQ(code, 0) << "run " << number;
                EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now())) << "run " << number;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
}

}  // namespace
}  // namespace varnook::testing
