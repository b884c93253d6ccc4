// Standard output: how a write reaches the console (runs of at most one
// buffer, a break test after each), what an input error drops, and the close.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "process/process_frame.h"
#include "process/text_stream.h"
#include "support/test_rig.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

using testing::FakeSource;
using testing::RecordingPause;

// A display that keeps each write's run apart, and can act in the middle of
// a write (a break key pressed while a run is shown).
class RunDisplay final : public Display {
public:
    int columns() const override { return 80; }
    int rows() const override { return 25; }
    void show(const ScreenGrid&, std::span<const std::uint8_t> written) override {
        if (written.empty()) return;  // a clear
        runs.emplace_back(written.begin(), written.end());
        if (after_run) after_run(static_cast<int>(runs.size()));
    }
    void discard_typed_keys() override { ++discards; }
    void release() override { ++releases; }

    std::vector<std::string> runs;
    std::function<void(int)> after_run;  // with the number of runs so far
    int discards = 0;
    int releases = 0;
};

ModelRunOptions shown_on(Display& display, Pause& pause) {
    ModelRunOptions options;
    options.display = &display;
    options.pause = &pause;
    return options;
}

// Standard output bound to a console, as start_console leaves it.
struct WiredOutput {
    void write(const std::string& text) {
        output().write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    TextStream& output() { return frame.standard_output; }

    // The code the process ended with, or -1 when `action` returned.
    int exit_code_of(const std::function<void()>& action) { return run.exit_code_of(action); }

    FakeSource source;
    RunDisplay display;
    RecordingPause pause;
    ModelRun run{source, {}, shown_on(display, pause)};
    ProcessFrame& frame = run.frame;
    Console& console = run.console;
};

class ConsoleOutputTest : public ::testing::Test, public WiredOutput {};

std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

std::vector<std::size_t> sizes_of(const std::vector<std::string>& runs) {
    std::vector<std::size_t> sizes;
    for (const auto& run : runs) sizes.push_back(run.size());
    return sizes;
}

TEST_F(ConsoleOutputTest, WriteArrivesAsRunsOfAtMostOneBuffer) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> runs;
    };
    const Case cases[] = {
        {1, {1}},
        {127, {127}},
        {128, {128}},
        {129, {128, 1}},
        {256, {128, 128}},
        {300, {128, 128, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        display.runs.clear();
        const std::string text = letters(c.length);

        write(text);

        EXPECT_EQ(sizes_of(display.runs), c.runs);
        std::string joined;
        for (const auto& run : display.runs) joined += run;
        EXPECT_EQ(joined, text);
    }
}

TEST_F(ConsoleOutputTest, EachWriteIsHandedOverAtItsOwnEnd) {
    write("first");
    EXPECT_EQ(display.runs, (std::vector<std::string>{"first"}));
    output().write(std::uint8_t{'!'});
    EXPECT_EQ(display.runs, (std::vector<std::string>{"first", "!"}));
}

TEST_F(ConsoleOutputTest, BreakIsActedOnAfterTheRunItArrivesIn) {
    const std::vector<std::size_t> all_runs = {128, 128, 44};
    for (int break_run = 1; break_run <= 3; ++break_run) {
        SCOPED_TRACE(break_run);
        WiredOutput wired;
        wired.display.after_run = [&](int runs) {
            if (runs == break_run) wired.console.on_break_key();
        };

        EXPECT_EQ(wired.exit_code_of([&] { wired.write(letters(300)); }), 255);

        std::vector<std::size_t> expected(all_runs.begin(), all_runs.begin() + break_run);
        expected.push_back(4);
        EXPECT_EQ(sizes_of(wired.display.runs), expected);
        EXPECT_EQ(wired.display.runs.back(), "^C\r\n");
        EXPECT_EQ(wired.display.releases, 1);
    }
}

TEST_F(ConsoleOutputTest, InputErrorDropsEveryWriteButNotTheConsoleCalls) {
    write("abc");
    ASSERT_EQ(console.grid().cursor.column, 3);
    display.runs.clear();
    frame.io_error = ENOENT;
    console.on_break_key();

    // Dropped whole: nothing shown, and no break test either.
    EXPECT_EQ(exit_code_of([&] { write(letters(300)); }), -1);
    EXPECT_EQ(exit_code_of([&] { output().write(std::uint8_t{'x'}); }), -1);
    EXPECT_TRUE(display.runs.empty());
    EXPECT_EQ(console.state.break_pressed, 1);

    // The console's own calls act regardless, and the first that tests for a
    // break (the foreground's, which ends a colour code) finds it.
    console.set_background(1);
    EXPECT_EQ(exit_code_of([&] { console.set_foreground(14); }), 255);
    console.clear_window();
    console.pause_ms(40);

    EXPECT_EQ(console.state.current_attribute.value, 0x1E);
    EXPECT_EQ(console.grid().cell(0, 0), (ScreenCell{' ', CellAttribute{0x1E}}));
    EXPECT_EQ(console.grid().cursor, (CellPosition{0, 0}));
    EXPECT_EQ(pause.pauses, (std::vector<unsigned>{40}));
}

TEST_F(ConsoleOutputTest, CloseReleasesTheDisplayOnceAlsoWithAnInputError) {
    for (const std::uint16_t error : {std::uint16_t{0}, std::uint16_t{ENOENT}}) {
        SCOPED_TRACE(error);
        frame.io_error = error;
        output().is_open = true;
        display.releases = 0;

        EXPECT_EQ(exit_code_of([&] { output().close(); }), -1);
        EXPECT_EQ(display.releases, 1);
        EXPECT_FALSE(output().is_open);
    }
}

TEST_F(ConsoleOutputTest, CloseMakesItsBreakTestAlsoWithAnInputError) {
    frame.io_error = ENOENT;
    console.on_break_key();

    EXPECT_EQ(exit_code_of([&] { output().close(); }), 255);
    EXPECT_EQ(display.runs, (std::vector<std::string>{"^C\r\n"}));
    EXPECT_EQ(display.releases, 1);
}

TEST_F(ConsoleOutputTest, ClosedStreamIsNotTouched) {
    output().close();
    ASSERT_EQ(display.releases, 1);
    console.on_break_key();

    EXPECT_EQ(exit_code_of([&] {
        write("late");
        output().close();
    }), -1);
    EXPECT_TRUE(display.runs.empty());
    EXPECT_EQ(display.releases, 1);
    EXPECT_EQ(console.state.break_pressed, 1);
}

// A driver that keeps bytes across writes (its flush hands nothing over):
// the close still hands over what is buffered, before its close step.
TEST(TextStream, CloseHandsOverWhatIsBufferedThenClosesOnce) {
    for (const std::uint16_t error : {std::uint16_t{0}, std::uint16_t{EIO}}) {
        SCOPED_TRACE(error);
        std::uint16_t io_error = 0;
        TextStream stream(io_error);
        stream.is_open = true;
        std::vector<std::string> events;
        stream.routines.transfer = [&](TextStream& s) {
            const auto bytes = s.pending();
            events.push_back("transfer " + std::string(bytes.begin(), bytes.end()));
            s.mark_empty();
        };
        stream.routines.flush = [&](TextStream&) { events.push_back("flush"); };
        stream.routines.close = [&](TextStream&) { events.push_back("close"); };

        const std::string text = "kept";
        stream.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        io_error = error;
        stream.close();
        stream.close();

        EXPECT_EQ(events, (std::vector<std::string>{"flush", "transfer kept", "close"}));
        EXPECT_FALSE(stream.is_open);
    }
}

}  // namespace
}  // namespace varnook
