// Whole runs of build/varnook as a BBS door: on a socket (with and without a
// controlling terminal), in code page 437, on a terminal that wraps at once,
// with the size the shell gives, and with the caller's break key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/bbs_terminal.h"
#include "support/scratch_folder.h"
#include "support/test_rig.h"

namespace varnook::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One run of the program as a door: standard input and output one end of a
// socket pair (or, with `pipes`, two pipes), standard error a pipe, a
// session of its own, with only the environment given.
struct DoorRun {
    std::vector<std::string> environment;  // NAME=VALUE; PATH is always there
    std::string argument;
    bool controlling_terminal = false;     // a pseudo-terminal as the session's controlling terminal
    bool pipes = false;
    std::string typed;                     // sent to standard input once the title has arrived
    bool hang_up_after_title = false;      // the caller's end closed once the title has arrived

    // Results.
    std::string output;      // what arrived on the connection
    std::string on_terminal; // what arrived on the controlling terminal
    std::string errors;      // standard error
    // Stays at -1 while the program runs, which is what run_all tests for. After that it is the
    // exit code, or 128 plus the signal number: a run killed by SIGKILL (9) would show 137.
    int status = -1;

    pid_t pid = -1;
    // In this and the descriptors below, -1 stands for not open, or closed already. On a socket
    // pair caller and caller_input hold the same number, so whoever closes one has to reset both.
    int caller = -1;         // the caller's end (reads output; with pipes, output only)
    int caller_input = -1;   // what the caller types into
    int error_fd = -1;
    int terminal_fd = -1;
    int terminal_side = -1;  // kept open here, so that the terminal stays up for the whole run
    // Set once, so that the typing and the hang-up happen a single time however much output
    // follows the title.
    bool title_seen = false;
};

// Starts the run; the child's descriptors are in place before exec.
void start(DoorRun& run) {
    int door_in = -1, door_out = -1;
    if (run.pipes) {
        int to_door[2], from_door[2];
        // Close-on-exec matters because the runs are forked one after another from this process.
        // Without it a later child would keep copies of an earlier run's ends, and that run's end
        // of file or hang-up would not arrive until the later child had ended too.
        ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
        door_in = to_door[0], run.caller_input = to_door[1];
        door_out = from_door[1], run.caller = from_door[0];
    } else {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // A single descriptor serves as both input and output, as a socket door gets it. The
        // parent must therefore close it only once after the fork.
        door_in = door_out = pair[1];
        run.caller = run.caller_input = pair[0];
    }
    int error_pipe[2];
    ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
    int terminal_side = -1;
    if (run.controlling_terminal) {
        // The members go rows first, then columns: this is 80 x 25, with no pixel size.
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&run.terminal_fd, &terminal_side, nullptr, nullptr, &size), 0);
        // openpty takes no close-on-exec flag, so both ends get it here, before the fork.
        fcntl(run.terminal_fd, F_SETFD, FD_CLOEXEC);
        fcntl(terminal_side, F_SETFD, FD_CLOEXEC);
    }
    std::vector<std::string> environment = run.environment;
    // Added before the pointers below are taken, since a later push_back could move the strings
    // and leave env pointing at freed memory.
    environment.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = VARNOOK_BINARY;
    std::vector<char*> argv{program.data(), run.argument.data(), nullptr};
    // Everything that allocates is done before this point. The child makes nothing but system
    // calls until execve replaces it.
    run.pid = fork();
    if (run.pid == 0) {
        // A new session has no controlling terminal, so the one the tests themselves run under
        // cannot be reached through /dev/tty. TIOCSCTTY on the next line also needs the caller to
        // be the leader of a session that has no terminal yet.
        setsid();
        if (terminal_side >= 0) ioctl(terminal_side, TIOCSCTTY, 0);
        // The copies that dup2 makes at 0, 1 and 2 do not inherit close-on-exec. They are the
        // descriptors that survive the exec, while the originals vanish.
        dup2(door_in, 0);
        dup2(door_out, 1);
        dup2(error_pipe[1], 2);
        execve(argv[0], argv.data(), env.data());
        // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, and the run then shows status 127.
        _exit(127);
    }
    // The parent has to give up its copies of the child's ends, or reading error_fd and caller
    // would never come to an end of file.
    close(error_pipe[1]);
    run.error_fd = error_pipe[0];
    close(door_in);
    if (door_out != door_in) close(door_out);
    run.terminal_side = terminal_side;
}

// Runs them all at once, reading everything, until every one has ended.
void run_all(std::vector<DoorRun*> runs) {
    for (DoorRun* run : runs) {
        start(*run);
        // An ASSERT inside start() returns from start() alone, so the fatal failure has to be
        // looked for here to keep the later steps off descriptors that were never opened.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // One limit for the whole batch, not for each run. Whatever is still running when it passes is
    // killed and reported at the end.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Built anew on each pass, because descriptors drop out as they close. targets[i] tells
        // whose they are and which string takes the bytes of watched[i].
        std::vector<pollfd> watched;
        std::vector<std::pair<DoorRun*, std::string*>> targets;
        for (DoorRun* run : runs) {
            for (auto [fd, text] : {std::pair{run->caller, &run->output}, std::pair{run->error_fd, &run->errors},
                                    std::pair{run->terminal_fd, &run->on_terminal}}) {
                if (fd < 0) continue;
                watched.push_back({fd, POLLIN, 0});
                targets.push_back({run, text});
            }
        }
        bool running = false;
        for (DoorRun* run : runs) running = running || run->status < 0;
        // Both conditions are needed: a program can have ended with output still waiting in its
        // pipe, and it can have closed all its output and still be running.
        if ((watched.empty() && !running) || Clock::now() > limit) break;
        // The timeout bounds how long an ended program goes unnoticed, since waitpid below is only
        // asked between polls. With nothing left to watch, poll merely sleeps for 10 ms.
        poll(watched.data(), watched.size(), watched.empty() ? 10 : 100);
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // Not a test for POLLIN alone: a closed far end may be reported as POLLHUP only, and
            // the read below then has to find the end of file.
            if (watched[i].revents == 0) continue;
            DoorRun& run = *targets[i].first;
            char buffer[65536];
            const ssize_t count = read(watched[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i].second->append(buffer, static_cast<std::size_t>(count));
            } else {
                // Finds the member that holds this descriptor, by reference, so that setting it to
                // -1 takes it off the watch list of the next pass.
                int& fd = watched[i].fd == run.caller ? run.caller : watched[i].fd == run.error_fd ? run.error_fd
                                                                                                   : run.terminal_fd;
                // On a socket pair the typing end is the descriptor about to be closed. If it kept
                // its number, a later write or close could hit an unrelated descriptor that had
                // been given the same one.
                if (fd == run.caller_input) run.caller_input = -1;
                close(fd);
                fd = -1;
            }
            // Searches all the output so far and not just the last read, because the title may
            // arrive split over two reads.
            if (!run.title_seen && run.output.find(shown_title) != std::string::npos) {
                run.title_seen = true;
                if (!run.typed.empty()) (void)!write(run.caller_input, run.typed.data(), run.typed.size());
                if (run.hang_up_after_title) {
                    // Pipes have two caller's ends to close, a socket pair one descriptor under
                    // two names, which must not be closed twice.
                    if (run.caller_input >= 0 && run.caller_input != run.caller) close(run.caller_input);
                    close(run.caller);
                    run.caller = run.caller_input = -1;
                }
            }
        }
        // A terminal's master never reads end of file while the session lives: stop at the program's end.
        for (DoorRun* run : runs) {
            if (run->status < 0) {
                int status = 0;
                // WNOHANG keeps one slow run from holding up the reading of the others, whose
                // programs would block once their pipes were full.
                if (waitpid(run->pid, &status, WNOHANG) == run->pid)
                    run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (run->status >= 0 && run->terminal_fd >= 0) {
                char buffer[4096];
                // The other side of the terminal is still open here, so a blocking read on an
                // empty master would wait for ever. Without blocking it returns -1 once what the
                // program left behind has been taken, and that ends the loop.
                fcntl(run->terminal_fd, F_SETFL, O_NONBLOCK);
                ssize_t count;
                while ((count = read(run->terminal_fd, buffer, sizeof buffer)) > 0) run->on_terminal.append(buffer, count);
                close(run->terminal_fd);
                close(run->terminal_side);
                run->terminal_fd = run->terminal_side = -1;
            }
        }
    }
    for (DoorRun* run : runs) {
        if (run->status < 0) {
            // SIGKILL cannot be caught, so the waitpid after it is sure to return. The run's
            // status stays -1, which fails the caller's own check of the status as well.
            kill(run->pid, SIGKILL);
            int status = 0;
            waitpid(run->pid, &status, 0);
            ADD_FAILURE() << "a run did not end: " << run->argument;
        }
        if (run->caller_input >= 0 && run->caller_input != run->caller) close(run->caller_input);
        if (run->caller >= 0) close(run->caller);
    }
}

// The pointers lead into the vector's own storage, so `runs` must not grow or move until run_all
// has returned.
std::vector<DoorRun*> pointers(std::vector<DoorRun>& runs) {
    std::vector<DoorRun*> all;
    for (DoorRun& run : runs) all.push_back(&run);
    return all;
}

// Gives an empty string when the file cannot be opened; no failure is raised here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Random @-code text: colour and clear codes, broken codes, text, line ends,
// the bytes that act, and every other byte value but the end (26).
std::string random_art(unsigned seed, std::size_t length) {
    // A seed fixes the generator's sequence, so a failure labelled "random 2" can be repeated with
    // the same input.
    std::mt19937 random(seed);
    const char* hex = "0123456789ABCDEF";
    std::string out;
    // The length is a minimum: the last piece is added whole, and a run from case 4 can be up to
    // 89 bytes long, which is also enough to wrap a row of 80.
    while (out.size() < length) {
        switch (random() % 10) {
        case 0: out += std::string("@") + hex[random() % 16] + hex[random() % 16] + "@"; break;
        // One draw in eight here is the clear code, the other seven a code that breaks off. More
        // clears would leave little on the screen to compare.
        case 1: out += random() % 8 == 0 ? "@0LS@" : "@X"; break;
        case 2: out += "\r\n"; break;
        case 3: out += std::string(1, "\n\b\a\r"[random() % 4]); break;
        case 4: out += std::string(random() % 90, static_cast<char>(0xB0 + random() % 48)); break;
        // Cases 5 to 9, half of the draws: any single byte, including a lone '@' or an escape.
        // Byte 26 becomes 'z', as it would end the text early.
        default: {
            char byte = static_cast<char>(random() % 256);
            if (byte == 26) byte = 'z';
            out += byte;
        }
        }
    }
    return out;
}

class Door : public ScratchFolderTest {};

// Every terminal name is run with every input, 7 x 7 = 49 programs at once. The bytes each one
// sends are played into a terminal emulator, whose screen must match the grid of an in-process run
// over the same content.
TEST_F(Door, CodePage437OnATerminalThatWrapsAtOnceShowsTheModelsScreen) {
    struct Input {
        std::string label;
        std::string content;
    };
    std::vector<Input> inputs;
    for (const char* demo : {"palette.txt", "boxes.txt", "plain.txt"})
        inputs.push_back({demo, read_file(fs::path(VARNOOK_SOURCE_DIR) / "examples" / demo)});
    // Full rows down to the bottom row, whose repaint is what scrolls such a
    // terminal: each row and its line end take two rows of the screen, so
    // that fifteen of them scroll it eight rows.
    std::string full_rows = "@1F@";
    for (int row = 0; row < 15; ++row) full_rows += std::string(80, static_cast<char>('a' + row % 26)) + "\r\n";
    // The last cell has a colour pair of its own, 2F after 4E, so that a bottom-right corner drawn
    // wrongly or not at all differs from its neighbours in both character and colour.
    full_rows += "@4E@" + std::string(79, 'x') + "@2F@Z";
    inputs.push_back({"full rows", full_rows});
    for (unsigned seed = 1; seed <= 3; ++seed) inputs.push_back({"random " + std::to_string(seed), random_art(seed, 400)});

    struct Term {
        const char* name;  // nullptr: unset
        bool bottom_right_left_out;
    };
    // pcansi-25 can neither turn its wrap off nor insert: the one terminal
    // whose bottom-right cell is left out.
    const Term terms[] = {{nullptr, false}, {"syncterm", false}, {"ansi-bbs", false}, {"ansi", false},
                          {"pcansi-25", true}, {"ansi.sys", false}, {"xterm-256color", false}};
    std::vector<DoorRun> runs;
    // what[i] belongs to runs[i]. The pointers lead into `terms` and `inputs`, so nothing may be
    // added to `inputs` from here on.
    std::vector<std::pair<const Term*, const Input*>> what;
    for (const Term& term : terms) {
        for (const Input& input : inputs) {
            DoorRun run;
            run.environment = {"VARNOOK_CHARSET=cp437"};
            // A null name adds no TERM at all, which is not the same as an empty one. The child
            // sees only what is listed here, so the tester's own TERM cannot slip in.
            if (term.name != nullptr) run.environment.push_back(std::string("TERM=") + term.name);
            // Numbered by run, as all the programs read their files at the same time.
            run.argument = file("input-" + std::to_string(runs.size()) + ".txt", input.content);
            runs.push_back(run);
            what.push_back({&term, &input});
        }
    }
    run_all(pointers(runs));

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [term, input] = what[i];
        SCOPED_TRACE(std::string(term->name ? term->name : "TERM unset") + ", " + input->label);
        EXPECT_EQ(runs[i].status, 0) << runs[i].errors;
        // The model run gets the same path as its argument, but takes the content from its own
        // table of files, not from the disk.
        Rig model({"varnook", runs[i].argument});
        model.source.files[runs[i].argument] = input->content;
        ASSERT_EQ(model.run(), 0);

        BbsTerminal terminal(80, 25);
        terminal.feed(runs[i].output);
        EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
        if (std::string(term->name ? term->name : "") != "ansi.sys") {  // it has no bell
            EXPECT_EQ(terminal.bells(), model.display.bells);
        }
        EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::cp437, true, term->bottom_right_left_out));
    }
}

TEST_F(Door, OnASocketTheScreenGoesToTheSocketEvenWithAControllingTerminal) {
    std::vector<DoorRun> runs;
    for (const bool controlling_terminal : {false, true}) {
        runs.push_back({.environment = {"TERM=ansi", "VARNOOK_CHARSET=cp437"},
                        .argument = file("a.txt", "@1E@caf\x82\r\n"),
                        .controlling_terminal = controlling_terminal});
    }
    // VARNOOK_DISPLAY=tty keeps the controlling terminal.
    DoorRun run{.environment = {"TERM=ansi", "VARNOOK_DISPLAY=tty"}, .argument = file("b.txt", "on the terminal"),
                .controlling_terminal = true};
    // The tty run is not in `runs`, since it expects the opposite of the other two; only its
    // pointer joins the batch.
    std::vector<DoorRun*> all = pointers(runs);
    all.push_back(&run);
    run_all(all);
    for (const DoorRun& socket_run : runs) {
        SCOPED_TRACE(socket_run.controlling_terminal ? "with a controlling terminal" : "without one");
        EXPECT_EQ(socket_run.status, 0);
        EXPECT_NE(socket_run.output.find(shown_title), std::string::npos);
        EXPECT_NE(socket_run.output.find("caf\x82"), std::string::npos);
        // With a controlling terminal at hand, this shows that the program did not write to it
        // behind the socket's back.
        EXPECT_EQ(socket_run.on_terminal, "");
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.on_terminal.find("on the terminal"), std::string::npos);
}

TEST_F(Door, TheCallersBreakKeyEndsTheRunWithTheBreakLine) {
    // Ctrl-C, telnet's Interrupt Process, and negotiations that hold a byte 3
    // (IAC DO SUPPRESS-GO-AHEAD, a subnegotiation) that are no break.
    struct Case {
        const char* label;
        std::string typed;
        bool pipes;
        int status;
    };
    // In the third case a 3 appears as an option in IAC DO, again inside the subnegotiation, and
    // at last on its own after an 'x'; only that last one is Ctrl-C. The fourth case ends without
    // a lone 3, so its run finishes with status 0. The length 11 is the number of bytes in each
    // string.
    const Case cases[] = {
        {"Ctrl-C", "\x03", false, 255},
        {"IAC IP", "\xff\xf4", false, 255},
        {"Ctrl-C after negotiations", std::string("\xff\xfd\x03\xff\xfa\x18\x03\xff\xf0x\x03", 11), false, 255},
        {"negotiations alone", std::string("\xff\xfd\x03\xff\xfb\x03\xff\xfa\x03\xff\xf0", 11), false, 0},
        {"Ctrl-C on a pipe", "\x03", true, 255},
    };
    std::vector<DoorRun> runs;
    for (const Case& c : cases) {
        DoorRun run{.environment = {"TERM=ansi"}, .argument = file("slow.txt", std::string(400, 'x')), .pipes = c.pipes,
                    .typed = c.typed};
        if (c.pipes) run.environment.push_back("VARNOOK_DISPLAY=stdout");
        runs.push_back(run);
    }
    run_all(pointers(runs));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(runs[i].status, cases[i].status);
        const bool broke = runs[i].output.find("^C") != std::string::npos;
        EXPECT_EQ(broke, cases[i].status == 255);
        if (broke) {
            // The text alone holds 400 of them, so fewer means that the break cut the drawing
            // short and was not just noticed at its end.
            EXPECT_LT(std::count(runs[i].output.begin(), runs[i].output.end(), 'x'), 400);
        }
    }
}

TEST_F(Door, ACallerWhoHangsUpEndsTheRun) {
    DoorRun run{.environment = {"TERM=ansi"}, .argument = file("long.txt", std::string(2000, 'x')),
                .hang_up_after_title = true};
    const auto started = Clock::now();
    run_all({&run});
    // An ordinary exit, not a death by signal: SIGHUP would show here as 129 and SIGPIPE as 141.
    EXPECT_EQ(run.status, 1);
    // Far below the 60 seconds of run_all, so a program that goes on drawing for nobody fails
    // here.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
}

TEST_F(Door, WithoutATerminalTheShellsColumnsAndLinesGiveTheSize) {
    // The model screen of 40 x 20 wraps this row; 80 x 25 does not.
    const std::string content = std::string(60, 'w') + "\r\nend";
    struct Case {
        std::vector<std::string> environment;
        int columns, rows;
    };
    // The shell's size counts only when both values are usable; one that is absent, zero, too
    // large or not a number puts both back to 80 x 25. VARNOOK_SCREEN wins over a usable pair. The
    // row of 60 shows which size was taken: it breaks as 40 + 20 or 30 + 30, and stays whole at
    // 80.
    const Case cases[] = {
        {{"COLUMNS=40", "LINES=20"}, 40, 20},
        {{"COLUMNS=40"}, 80, 25},
        {{"COLUMNS=0", "LINES=20"}, 80, 25},
        {{"COLUMNS=40", "LINES=257"}, 80, 25},
        {{"COLUMNS=4x", "LINES=20"}, 80, 25},
        {{"COLUMNS=40", "LINES=20", "VARNOOK_SCREEN=30x10"}, 30, 10},
    };
    std::vector<DoorRun> runs;
    for (const Case& c : cases) {
        runs.push_back({.environment = c.environment, .argument = file("w.txt", content)});
        runs.back().environment.push_back("VARNOOK_CHARSET=cp437");
    }
    run_all(pointers(runs));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const DoorRun& run = runs[i];
        SCOPED_TRACE(c.environment[0] + " " + (c.environment.size() > 1 ? c.environment[1] : ""));
        EXPECT_EQ(run.status, 0);
        Rig model({"varnook", "w.txt"}, c.columns, c.rows);
        model.source.files["w.txt"] = content;
        ASSERT_EQ(model.run(), 0);
        // The emulator has the expected size, not the one the program chose, so a program that
        // settled on another size puts its text in the wrong cells.
        BbsTerminal terminal(c.columns, c.rows);
        terminal.feed(run.output);
        EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
        EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::cp437));
    }
}

TEST_F(Door, TheLocalesCodesetChoosesTheCharacterSetUnlessTheVariableDoes) {
    // A genuine code page 437 locale, made here.
    const std::string locales = path("locales");
    fs::create_directories(locales);
    const std::string make = "localedef -f IBM437 -i en_US " + locales + "/en_US.IBM437 >/dev/null 2>&1";
    // Fatal, because without the locale the cases that name it would fail for a reason that has
    // nothing to do with the program.
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (packages libc-bin and locales)";
    struct Case {
        std::vector<std::string> environment;
        std::string shown;  // how "café" arrives
    };
    // The file holds the same code page 437 byte 82h each time, and only the way it is sent
    // differs: as it is, as the UTF-8 pair C3 A9, or as '?' where the set has no such letter. The
    // last three cases set the variable against the locale, and the variable wins.
    const Case cases[] = {
        {{"LOCPATH=" + locales, "LC_ALL=en_US.IBM437"}, "caf\x82"},
        {{"LC_ALL=C.UTF-8"}, "caf\xc3\xa9"},
        {{"LC_ALL=C"}, "caf?"},
        {{"LC_ALL=C", "VARNOOK_CHARSET=cp437"}, "caf\x82"},
        {{"LC_ALL=C.UTF-8", "VARNOOK_CHARSET=ascii"}, "caf?"},
        {{"LOCPATH=" + locales, "LC_ALL=en_US.IBM437", "VARNOOK_CHARSET=utf8"}, "caf\xc3\xa9"},
    };
    std::vector<DoorRun> runs;
    for (const Case& c : cases) {
        runs.push_back({.environment = c.environment, .argument = file("a.txt", "caf\x82")});
        runs.back().environment.push_back("TERM=ansi");
    }
    run_all(pointers(runs));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].environment.back());
        EXPECT_EQ(runs[i].status, 0);
        EXPECT_NE(runs[i].output.find(cases[i].shown), std::string::npos);
    }
}

TEST_F(Door, AMalformedSettingIsRefusedBeforeTheScreenIsTouched) {
    struct Case {
        const char* setting;
        const char* message;
    };
    // The second case shows that the value is compared with regard to case: CP437 is refused
    // although cp437 is accepted.
    const Case cases[] = {
        {"VARNOOK_CHARSET=bogus", "varnook: VARNOOK_CHARSET=bogus: not utf8, cp437 or ascii\n"},
        {"VARNOOK_CHARSET=CP437", "varnook: VARNOOK_CHARSET=CP437: not utf8, cp437 or ascii\n"},
        {"VARNOOK_DISPLAY=socket", "varnook: VARNOOK_DISPLAY=socket: not stdout or tty\n"},
    };
    std::vector<DoorRun> runs;
    for (const Case& c : cases)
        runs.push_back({.environment = {c.setting}, .argument = file("a.txt", "a"), .controlling_terminal = true});
    run_all(pointers(runs));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const DoorRun& run = runs[i];
        SCOPED_TRACE(cases[i].setting);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, cases[i].message);
        // Both places a screen could go to are open in these runs, so empty strings mean that the
        // setting was refused before anything was drawn on either.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.on_terminal, "");
    }
}

}  // namespace
}  // namespace varnook::testing
