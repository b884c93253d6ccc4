// The replay: frames of the viewer's model time, checked against separate
// model runs (the screen they leave, the pauses they make) and against
// timings worked out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "support/canvas_rows.h"
#include "convert/canvas/replay.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

struct Frame {
    Canvas screen;
    unsigned delay_ms;
};

class KeptFrames final : public FrameSink {
public:
    void frame(const Canvas& screen, unsigned delay_ms, const CellRect&) override { frames.push_back({screen, delay_ms}); }
    std::vector<Frame> frames;
};

struct Replayed {
    ReplaySummary summary;
    std::vector<Frame> frames;
};

Replayed replayed(const std::string& input, const ReplayOptions& options) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), false);
    KeptFrames sink;
    const ReplaySummary summary = replay(source, options, sink);
    return {summary, std::move(sink.frames)};
}

// Counts the pauses of a run by their length.
class CountingPause final : public Pause {
public:
    void pause_ms(unsigned milliseconds) override { ++by_length[milliseconds]; }
    std::map<unsigned, long> by_length;
};

// A run of the viewer with its title, apart from the replay: the screen it
// leaves and the pauses it made.
struct PlainRun {
    std::vector<ScreenCell> screen;
    std::map<unsigned, long> pauses;
};

PlainRun plain_run(const std::string& input, int columns, int rows) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), false);
    CountingPause pause;
    ModelRun run(source, {"varnook"}, {.columns = columns, .rows = rows, .title = TitleLine::shown, .pause = &pause});
    run.run();
    PlainRun result;
    for (int row = 0; row < run.screen().rows(); ++row) {
        for (int column = 0; column < run.screen().columns(); ++column) result.screen.push_back(run.screen().cell(column, row));
    }
    result.pauses = pause.by_length;
    return result;
}

bool shows_text(const Canvas& canvas, const std::string& text) {
    for (const std::string& row : rows_of(canvas)) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

const std::string title_row = std::string(title_line);

std::string lines(int count) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "line ";
        text += std::to_string(line);
        text += "\r\n";
    }
    return text;
}

struct ReplayCase {
    const char* name;
    std::string input;
    int columns;
    int rows;
};

// For every case and frame length: the last frame is the screen a separate
// run leaves; the model time is the title's 500 ms and 2 ms for every byte
// the copy loop reads, as a separate run's pauses count them; the delays are
// the frame times before the end (ceil(model_ms / frame_ms) of them), each a
// frame long, and the hold; there is at most one frame a frame time, and the
// last screen; no frame equals the one before it.
TEST(Replay, FramesAddUpToTheModelTimeAndEndOnTheScreenTheRunLeaves) {
    const ReplayCase cases[] = {
        {"colours", "Hello @1E@world@07@ and @4F@more", 80, 25},
        {"scrolls", lines(30), 40, 8},
        {"narrow screen wraps the title", "abc\r\ndef ghi jkl mno pqr", 20, 6},
        {"clear in the middle", "FIRST PAGE\r\n" + std::string(30, '.') + "@0LS@second", 80, 25},
        {"ended by Ctrl-Z", "shown\x1anot shown", 80, 25},
        {"ends on bytes that change no cell", "done\r\n" + std::string(40, '\r'), 80, 25},
    };
    const unsigned hold_ms = 1234;
    for (const ReplayCase& c : cases) {
        const PlainRun plain = plain_run(c.input, c.columns, c.rows);
        ASSERT_EQ(plain.pauses.at(title_pause_ms), 1) << c.name;
        const long copied = plain.pauses.count(byte_pause_ms) != 0 ? plain.pauses.at(byte_pause_ms) : 0;
        ASSERT_EQ(plain.pauses.size(), copied > 0 ? 2u : 1u) << c.name;  // no pause of another length

        for (const unsigned frame_ms : {1u, 40u, 7u, 1000000u}) {
            SCOPED_TRACE(std::string(c.name) + ", frame_ms " + std::to_string(frame_ms));
            const Replayed r = replayed(c.input, {.columns = c.columns, .rows = c.rows, .frame_ms = frame_ms, .hold_ms = hold_ms});
            ASSERT_FALSE(r.frames.empty());
            EXPECT_EQ(r.summary.frames, static_cast<long>(r.frames.size()));
            EXPECT_EQ(r.frames.back().screen.columns, c.columns);
            EXPECT_EQ(r.frames.back().screen.rows, c.rows);
            EXPECT_EQ(r.frames.back().screen.cells, plain.screen);

            EXPECT_EQ(r.summary.model_ms, title_pause_ms + byte_pause_ms * static_cast<std::uint64_t>(copied));
            const std::uint64_t frame_times = (r.summary.model_ms + frame_ms - 1) / frame_ms;
            std::uint64_t delays = 0;
            for (const Frame& frame : r.frames) delays += frame.delay_ms;
            EXPECT_EQ(delays, frame_times * frame_ms + hold_ms);
            EXPECT_LE(r.frames.size(), frame_times + 1);

            for (std::size_t i = 1; i < r.frames.size(); ++i) {
                EXPECT_NE(r.frames[i].screen.cells, r.frames[i - 1].screen.cells) << "frame " << i;
            }
        }
    }
}

// Timings by hand: the title is drawn at 0 and paused 500 ms, then each byte
// the copy loop reads is paused 2 ms before; an @-code's other bytes are not.
TEST(Replay, ModelTimeOfTinyInputs) {
    const struct {
        std::string input;
        std::uint64_t model_ms;
    } cases[] = {
        {"", 500},
        {"AB", 504},
        {"@1E@X", 504},      // '@' and 'X'; "1E@" is read with the '@'
        {"@0LS@", 502},      // '@' only, then the clear
        {"AB\x1a" "CD", 504},  // the input ends at 26
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replayed(c.input, {}).summary.model_ms, c.model_ms) << c.input;
    }
}

TEST(Replay, EveryMillisecondAFrameShowsEachByteAsItComes) {
    const Replayed r = replayed("AB", {.frame_ms = 1, .hold_ms = 3000});
    // Frames 0-501 show the title; 502 and 503 the "A" drawn after the pause
    // that ends at 502; the run ends at 504 with "AB".
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(rows_of(r.frames[0].screen)[0], title_row);
    EXPECT_EQ(rows_of(r.frames[0].screen)[1], "");
    EXPECT_EQ(r.frames[0].delay_ms, 502u);
    EXPECT_EQ(rows_of(r.frames[1].screen)[1], "A");
    EXPECT_EQ(r.frames[1].delay_ms, 2u);
    EXPECT_EQ(rows_of(r.frames[2].screen)[1], "AB");
    EXPECT_EQ(r.frames[2].delay_ms, 3000u);
}

TEST(Replay, AFrameLongerThanTheRunShowsTheTitleThenTheLastScreen) {
    const Replayed r = replayed("AB", {.frame_ms = 1000000, .hold_ms = 3000});
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(rows_of(r.frames[0].screen)[0], title_row);
    EXPECT_EQ(rows_of(r.frames[0].screen)[1], "");
    EXPECT_EQ(r.frames[0].delay_ms, 1000000u);
    EXPECT_EQ(rows_of(r.frames[1].screen)[1], "AB");
    EXPECT_EQ(r.frames[1].delay_ms, 3000u);
}

TEST(Replay, AnEmptyInputIsTheTitleAloneHeldToTheEnd) {
    for (const unsigned frame_ms : {40u, 1000000u}) {
        const Replayed r = replayed("", {.frame_ms = frame_ms, .hold_ms = 3000});
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(rows_of(r.frames[0].screen)[0], title_row);
        // 500 ms is 13 frames of 40 ms, or one of 1000000.
        EXPECT_EQ(r.frames[0].delay_ms, (frame_ms == 40 ? 520u : 1000000u) + 3000u);
    }
}

TEST(Replay, APageClearedAwayWasShownInAnEarlierFrame) {
    const std::string input = "FIRST PAGE\r\n" + std::string(30, '.') + "@0LS@second";
    const Replayed r = replayed(input, {});
    ASSERT_GE(r.frames.size(), 2u);
    EXPECT_FALSE(shows_text(r.frames.back().screen, "FIRST PAGE"));
    EXPECT_TRUE(shows_text(r.frames.back().screen, "second"));
    bool shown = false;
    for (const Frame& frame : r.frames) shown = shown || shows_text(frame.screen, "FIRST PAGE");
    EXPECT_TRUE(shown);
}

// A run cut short at its bounds: the frames passed until then are all the
// sink gets, and the summary says which bound ended it.
TEST(Replay, ARunPastItsBoundsIsCutShortAndSaysWhy) {
    const std::string input = lines(30);
    const Replayed whole = replayed(input, {.columns = 40, .rows = 8, .frame_ms = 1});
    ASSERT_EQ(whole.summary.cut, ReplayCut::none);
    ASSERT_GT(whole.summary.frames, 10);

    const Replayed frames = replayed(input, {.columns = 40, .rows = 8, .frame_ms = 1, .max_frames = 10});
    EXPECT_EQ(frames.summary.cut, ReplayCut::frames);
    EXPECT_EQ(frames.frames.size(), 10u);
    EXPECT_EQ(frames.summary.frames, 10);

    // The title's pause alone is 500 ms: a bound below it passes no frame.
    for (const std::uint64_t bound : {std::uint64_t{499}, whole.summary.model_ms - 1}) {
        const Replayed timed = replayed(input, {.columns = 40, .rows = 8, .frame_ms = 1, .max_model_ms = bound});
        EXPECT_EQ(timed.summary.cut, ReplayCut::model_time) << bound;
        EXPECT_LE(timed.summary.model_ms, bound);
        EXPECT_LT(timed.frames.size(), whole.frames.size()) << bound;
    }
    const Replayed exact = replayed(input, {.columns = 40, .rows = 8, .frame_ms = 1, .max_model_ms = whole.summary.model_ms});
    EXPECT_EQ(exact.summary.cut, ReplayCut::none);
    EXPECT_EQ(exact.frames.size(), whole.frames.size());
}

TEST(Replay, AnInputThatCannotBeReadEndsLikeAnEmptyOne) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ModelSource source(ends[1], 1 << 20, false);  // the writing end: every read fails
    KeptFrames sink;
    const ReplaySummary summary = replay(source, {}, sink);
    close(ends[0]);
    close(ends[1]);
    EXPECT_NE(source.error, 0);
    EXPECT_EQ(summary.model_ms, 500u);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(rows_of(sink.frames[0].screen)[0], title_row);
}

}  // namespace
}  // namespace varnook
