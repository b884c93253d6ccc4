// The canvases drawn from a model run: the screen, the page with its
// scrolled-off rows, every page, the cap, and the input's line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "support/canvas_rows.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

CanvasResult draw(const std::string& input, CanvasOptions options, bool unix_lines = false) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), unix_lines);
    return draw_canvases(source, options);
}

using Rows = std::vector<std::string>;

TEST(Canvas, ScreenPageAndAllOfAFileThatScrollsAndClears) {
    // Five lines on a screen of three rows, a clear, then two lines.
    const std::string input = "a\r\nb\r\nc\r\nd\r\ne\r\n@0LS@f\r\ng";
    const CanvasOptions base{.columns = 4, .rows = 3};

    CanvasOptions screen = base;
    screen.kind = CanvasKind::screen;
    EXPECT_EQ(rows_of(draw(input, screen).canvases.at(0)), (Rows{"f", "g", ""}));

    CanvasOptions page = base;
    page.kind = CanvasKind::page;
    EXPECT_EQ(rows_of(draw(input, page).canvases.at(0)), (Rows{"f", "g"}));

    CanvasOptions all = base;
    all.kind = CanvasKind::all;
    EXPECT_EQ(rows_of(draw(input, all).canvases.at(0)), (Rows{"a", "b", "c", "d", "e", "f", "g"}));

    all.split_pages = true;
    const CanvasResult pages = draw(input, all);
    ASSERT_EQ(pages.canvases.size(), 2u);
    EXPECT_EQ(rows_of(pages.canvases[0]), (Rows{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(rows_of(pages.canvases[1]), (Rows{"f", "g"}));
}

TEST(Canvas, PageLeavesOutTrailingBlankRowsButNotColouredBlanks) {
    const CanvasOptions page{.columns = 4, .rows = 3, .kind = CanvasKind::page};
    struct Case {
        const char* input;
        int rows;
    };
    const Case cases[] = {
        {"x\r\n\r\n", 1},                  // the cursor's blank row too
        {"", 0},                               // nothing at all
        {"@10@ \r\n\r\n", 1},              // a blue blank is no blank
        {"x\x1a\r\n\r\n\r\n", 1},       // the input ends at 26
        {"x\r\n\r\n\r\n\r\n\r\n", 1},  // blank rows that scrolled off
        {"x\r\n\r\ny\r\n\r\n\r\n", 3},  // blank rows between others stay
        {"x\n\n\n\n\n\n\n\n\n\n", 1},                  // a storm's blank rows, counted and not made
        {"x\r\n@17@\n\n\n\n\n\n\n\n\n\n", 12},          // counted in a colour, they stay
        {"x\r\n@17@\n\n@07@\n\n\n\n\n\n\n\n\n\n", 4},  // those before the start-up ones too
    };
    for (const Case& c : cases) EXPECT_EQ(draw(c.input, page).canvases.at(0).rows, c.rows) << c.input;
    EXPECT_EQ(draw("x\r\n\r\n", {.columns = 4, .rows = 3, .kind = CanvasKind::screen}).canvases.at(0).rows, 3);
}

TEST(Canvas, AClearRightAfterAClearLeavesNoPage) {
    const CanvasOptions all{.columns = 4, .rows = 3, .kind = CanvasKind::all, .split_pages = true};
    EXPECT_EQ(draw("@0LS@a@0LS@@0LS@b", all).canvases.size(), 2u);
    EXPECT_EQ(draw("@0LS@", all).canvases.size(), 1u);
}

TEST(Canvas, TheCapKeepsTheFirstRowsAndCountsTheRest) {
    std::string input;
    for (int line = 0; line < 100; ++line) input += std::to_string(line) + "\r\n";
    for (CanvasKind kind : {CanvasKind::page, CanvasKind::all}) {
        const CanvasResult result = draw(input, {.columns = 8, .rows = 4, .kind = kind, .max_rows = 10});
        ASSERT_EQ(result.canvases.size(), 1u);
        EXPECT_EQ(result.canvases[0].rows, 10);
        EXPECT_EQ(rows_of(result.canvases[0]).at(9), "9");
        EXPECT_EQ(result.rows_needed, 100);
        EXPECT_TRUE(result.capped());
    }
    const CanvasResult fits = draw(input, {.columns = 8, .rows = 4, .kind = CanvasKind::page, .max_rows = 100});
    EXPECT_FALSE(fits.capped());
}

// Blank rows that scroll off are kept as their fill and made when the page
// needs them: each in the fill it was blanked in, in order with the rest,
// within the cap, and none of a page that is cleared away.
TEST(Canvas, BlankRowsThatScrollOffKeepTheirFillAndPlace) {
    const auto attributes = [](const Canvas& canvas) {
        std::vector<int> first;
        for (int row = 0; row < canvas.rows; ++row) first.push_back(canvas.cell(3, row).attribute.value);
        return first;
    };
    // Two rows: "a" and the start-up blank go off, then two rows blanked in
    // 17h and one in 40h; the screen left holds a row blanked in 40h and "b".
    const std::string input = "a\r\n@17@\n\n@40@\n\n\nb";
    for (CanvasKind kind : {CanvasKind::page, CanvasKind::all}) {
        const CanvasResult result = draw(input, {.columns = 4, .rows = 2, .kind = kind});
        ASSERT_EQ(result.canvases.size(), 1u);
        EXPECT_EQ(rows_of(result.canvases[0]), (Rows{"a", "", "", "", "", "", "b"}));
        EXPECT_EQ(attributes(result.canvases[0]), (std::vector<int>{0x07, 0x07, 0x17, 0x17, 0x40, 0x40, 0x40}));
    }
    const CanvasResult capped = draw(input, {.columns = 4, .rows = 2, .kind = CanvasKind::page, .max_rows = 3});
    EXPECT_EQ(attributes(capped.canvases.at(0)), (std::vector<int>{0x07, 0x07, 0x17}));
    EXPECT_EQ(capped.rows_needed, 7);
    // A storm of line feeds longer than the screen: the screen's rows go
    // off, then blank rows in the storm's fill.
    const std::string storm = "a\r\n@17@" + std::string(7, '\n') + "@40@" + std::string(5, '\n') + "b";
    const std::vector<int> stormed = {0x07, 0x07, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x40, 0x40, 0x40, 0x40, 0x40};
    EXPECT_EQ(attributes(draw(storm, {.columns = 4, .rows = 2, .kind = CanvasKind::all}).canvases.at(0)), stormed);
    const CanvasResult storm_capped = draw(storm, {.columns = 4, .rows = 2, .kind = CanvasKind::page, .max_rows = 5});
    EXPECT_EQ(attributes(storm_capped.canvases.at(0)), (std::vector<int>{0x07, 0x07, 0x17, 0x17, 0x17}));
    EXPECT_EQ(storm_capped.rows_needed, 14);
    const CanvasResult cleared = draw("x\r\n\n\n\n@0LS@y", {.columns = 4, .rows = 2, .kind = CanvasKind::page});
    EXPECT_EQ(rows_of(cleared.canvases.at(0)), (Rows{"y"}));
}

// The run's time (the index cards') is the viewer's: the title pause and one
// pause for each byte shown and each code, also where the converter's run
// takes the bytes between codes as one write.
TEST(Canvas, RunTimeIsTheViewersPaceWithWritesJoined) {
    class PauseTotal final : public Pause {
    public:
        void pause_ms(unsigned milliseconds) override { total += milliseconds; }
        std::uint64_t total = 0;
    };
    const std::string long_line(1000, 'z');
    const std::string inputs[] = {
        "",
        "Hello\r\n",
        "@1E@yellow @X@ not a code @0LS@cleared @CL@ swallowed @@@@ @1",
        long_line + "\r\n" + long_line + "@" + long_line,
        "a\r\n" + std::string(300, '\n') + "b\b\a\r\n",
        "abc\x1a never read",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        ModelSource viewer_source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), false);
        PauseTotal pauses;
        ModelRunOptions viewer_options;
        viewer_options.pause = &pauses;
        ModelRun viewer(viewer_source, {"varnook"}, viewer_options);
        viewer.run();
        for (CanvasKind kind : {CanvasKind::screen, CanvasKind::page, CanvasKind::all})
            EXPECT_EQ(draw(input, {.kind = kind}).run_ms, pauses.total);
    }
}

TEST(Canvas, UnixLinesReadALoneLineFeedAsCarriageReturnAndLineFeed) {
    const CanvasOptions page{.columns = 6, .rows = 5, .kind = CanvasKind::page};
    EXPECT_EQ(rows_of(draw("ab\ncd", page).canvases.at(0)), (Rows{"ab", "  cd"}));
    EXPECT_EQ(rows_of(draw("ab\ncd\r\nef\n\rg", page, true).canvases.at(0)), (Rows{"ab", "cd", "ef", "g"}));
}

TEST(Canvas, UnixLinesAcrossReadsOfEveryLength) {
    const std::string input = "a\r\nb\nc\r\r\n\n";
    const std::string wanted = "a\r\nb\r\nc\r\r\n\r\n";
    for (std::size_t piece = 1; piece <= 4; ++piece) {
        ModelSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), true);
        std::string got;
        std::uint8_t buffer[4];
        int error = 0;
        for (long count; (count = source.read(0, buffer, piece, error)) > 0;) got.append(buffer, buffer + count);
        EXPECT_EQ(got, wanted) << "pieces of " << piece;
    }
}

// Serves a string in pieces of at most `piece` bytes, then the end, or with
// `fails` a failed read.
class PiecedSource final : public ByteSource {
public:
    PiecedSource(std::string bytes, std::size_t piece, bool fails)
        : bytes_(std::move(bytes)), piece_(piece), fails_(fails) {}
    int open_read_only(const std::string&, int& error) override {
        error = 2;
        return -1;
    }
    long read(int, std::uint8_t* buffer, std::size_t size, int& error) override {
        if (offset_ == bytes_.size() && fails_) {
            error = 5;
            return -1;
        }
        const std::size_t count = std::min({size, piece_, bytes_.size() - offset_});
        std::copy_n(bytes_.data() + offset_, count, buffer);
        offset_ += count;
        asked_past_end = asked_past_end || count == 0;
        return static_cast<long>(count);
    }
    bool asked_past_end = false;

private:
    std::string bytes_;
    std::size_t piece_;
    bool fails_;
    std::size_t offset_ = 0;
};

// What the viewer itself does with the bytes: whether a whole run stops
// before it asks for more past the end.
bool model_stops_before_end(const std::string& bytes, std::size_t piece, bool fails) {
    PiecedSource source(bytes, piece, fails);
    ModelRunOptions options;
    options.columns = 1;
    options.rows = 1;
    options.title = TitleLine::left_out;
    ModelRun run(source, {convert_program}, options);
    run.display.keep_written = false;
    run.run();
    return !source.asked_past_end;
}

TEST(Canvas, WhereTheViewerStopsIsFoundAsAWholeRunFindsIt) {
    struct Case {
        std::string bytes;
        bool stops;
    };
    const std::string far(70000, 'x');  // past the first block the bytes are read in
    const std::vector<Case> cases = {
        {"", false},
        {"text", false},
        {"text\x1a", true},
        {"\x1a", true},
        {"@0LS\x1a", false},     // the 26 is the code's fourth byte
        {"@0L@\x1a", true},      // a third byte '@' ends the code before it
        {"@0L@@\x1a", false},    // the next code reads it
        {"@0L", false},           // a code cut short asks past the end
        {"@@@@\x1a", true},      // '@' and three, the third '@': the 26 follows the code
        {"@@@@@\x1a", false},    // the fifth '@' begins a code that reads it
        {"a\x1a@0LS", true},     // the first 26 between codes stops
        {far + "@0LS\x1a", false},
        {far + "\x1a", true},
    };
    for (const auto& [bytes, stops] : cases) {
        const std::string tail = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 12));
        EXPECT_EQ(model_stops_before_end(bytes, 128, false), stops) << tail;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            PiecedSource source(bytes, piece, false);
            EXPECT_EQ(viewer_stops_before_end(source), stops)
                << tail << " in pieces of " << piece;
        }
    }

    // Random bytes among those that matter, some long enough for a code to
    // span the blocks, with the end or a failed read after them, and with
    // unix lines (which add bytes) or not.
    std::mt19937 random(7);
    const std::string alphabet = std::string("@@@0LSx\r\n") + '\x1a';
    for (int trial = 0; trial < 3000; ++trial) {
        std::string bytes = trial % 100 == 0 ? std::string(65536 - 8 + trial / 100 % 12, 'x') : std::string();
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        const bool fails = trial % 3 == 0;
        const bool unix_lines = trial % 2 == 0;
        ModelSource lines(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), unix_lines);
        std::string read;
        std::uint8_t buffer[256];
        int error = 0;
        for (long count; (count = lines.read(0, buffer, sizeof buffer, error)) > 0;) read.append(buffer, buffer + count);
        PiecedSource source(read, 1 + random() % 200, fails);
        EXPECT_EQ(viewer_stops_before_end(source), model_stops_before_end(read, 128, fails))
            << "trial " << trial << ": " << read.substr(read.size() - length);
    }
}

}  // namespace
}  // namespace varnook
