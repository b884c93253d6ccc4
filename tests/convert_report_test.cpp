// The report's facts of a run, each proved against what the viewer does:
// the time against the pauses of a run of the whole viewer with its title,
// the rows against the page canvas, the fits against runs on the smaller
// screens, the bottom-right cell against a terminal that wraps at once,
// stray codes against the interpreter's echo cases, and the end at a byte 26
// inside and outside a code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/check.h"
#include "convert/formats/report.h"
#include "support/bbs_terminal.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

RunFacts facts_of(const std::string& text) {
    RunFacts facts;
    ModelSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
    CanvasOptions options;
    options.facts = &facts;
    draw_canvases(source, options);
    return facts;
}

class PauseTotal final : public Pause {
public:
    void pause_ms(unsigned milliseconds) override { total += milliseconds; }
    std::uint64_t total = 0;
};

class Scrolls final : public ScreenHistory {
public:
    void row_scrolled_off(const ScreenGrid&) override { ++count; }
    void screen_cleared(const ScreenGrid&) override {}
    int count = 0;
};

// The whole viewer on a screen of 80 x `rows`: its pauses, the rows that
// scrolled off, and the bytes it sent to the display.
struct ViewerRun {
    std::uint64_t pauses_ms = 0;
    int scrolls = 0;
    std::vector<std::uint8_t> written;
};

ViewerRun run_viewer(const std::string& text, int rows, TitleLine title) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
    PauseTotal pauses;
    Scrolls scrolls;
    ModelRunOptions options;
    options.rows = rows;
    options.title = title;
    options.pause = &pauses;
    options.history = &scrolls;
    ModelRun run(source, {"varnook"}, options);
    run.run();
    return {pauses.total, scrolls.count, run.display.written};
}

std::string lines(int count, const std::string& line = "x") {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\r\n";
    return text;
}

TEST(ReportFacts, EachAgainstWhatTheViewerDoes) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::string full(80, '#');
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one line", "Hello\r\n"},
        {"codes", "@1E@yellow @C4@blink @ALS@cleared @CL@"},
        {"24 lines", lines(24)},
        {"24 lines, the last open", lines(23) + "x"},
        {"25 lines, the last open", lines(24) + "x"},
        {"25 lines", lines(25)},
        {"the bottom-right cell", lines(24) + full},
        {"one short of it", lines(24) + full.substr(1)},
        {"a full line, then CR LF", full + "\r\n" + lines(22)},
        {"a clear below the title", lines(30) + "@0LS@" + lines(24)},
        {"a page after a clear", "@0LS@" + lines(24) + "x"},
        {"line feeds alone", "a\nb\nc\r\nd\n"},
        {"a 26 ends it", "abc\x1a" + lines(40)},
        {"a 26 inside a code", "@1\x1a" "2@" + lines(30) + "\x1a" "after"},
        {"an '@' at the end", lines(3) + "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunFacts facts = facts_of(c.text);
        const ViewerRun titled = run_viewer(c.text, 25, TitleLine::shown);
        EXPECT_EQ(facts.run_ms, titled.pauses_ms);

        ModelSource source(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(), false);
        const CanvasResult page = draw_canvases(source, CanvasOptions{});
        EXPECT_EQ(facts.rows_needed, page.rows_needed);

        ReportRecord record;
        record.columns = 80;
        record.rows = 25;
        record.facts = facts;
        EXPECT_EQ(record.fits_screen(), run_viewer(c.text, 25, TitleLine::left_out).scrolls == 0);
        EXPECT_EQ(record.fits_one_row_fewer(), run_viewer(c.text, 24, TitleLine::left_out).scrolls == 0);
        EXPECT_EQ(record.fits_under_title(), titled.scrolls == 0);

    }
}

// The terminal scrolls for a glyph in its bottom-right cell; no line feed
// of these files reaches its bottom row, so it scrolls for nothing else.
TEST(ReportFacts, TheBottomRightCellAgainstATerminalThatWrapsAtOnce) {
    const std::string full(80, '#');
    const std::vector<std::string> cases = {
        lines(24) + full,
        lines(24) + full.substr(1),
        lines(24) + full + "\r",
        lines(24) + full.substr(4) + "@xy@",          // an echo that ends in the cell
        lines(24) + full.substr(3) + "@xy@",          // one that stops short
        lines(24) + full.substr(1) + "@1F@" + "#",     // a code before the last glyph
        lines(24) + full.substr(1) + "\x08\x08##",     // back, and on to the edge again
        full + lines(23),
        lines(30) + "@0LS@" + lines(24) + full,       // on a later page
        "@0LS@" + lines(24) + full.substr(1),
    };
    for (const std::string& text : cases) {
        const ViewerRun plain = run_viewer(text, 25, TitleLine::left_out);
        testing::BbsTerminal terminal(80, 25);
        terminal.feed({reinterpret_cast<const char*>(plain.written.data()), plain.written.size()});
        const bool scrolled_at_the_end = text.find("@0LS@") == std::string::npos
                                             ? terminal.scrolls() > 0
                                             : terminal.scrolls() > 6;  // the first page's 6 rows
        EXPECT_EQ(facts_of(text).bottom_right, scrolled_at_the_end) << ::testing::PrintToString(text.substr(text.size() - 10));
    }
}

TEST(ReportFacts, BytesReadEndAtA26OutsideACodeOnly) {
    struct Case {
        std::string text;
        std::uint64_t read;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"abc\x1a" "def", 3},
        {"\x1a" "abc", 0},
        {"@1\x1a" "2@ab\x1a" "cd", 7},  // the 26 in the code is one of its bytes
        {"ab@", 3},                       // the code reads past the end: nothing more is read
        {"@1E@\x1a", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(facts_of(c.text).bytes_read, c.read) << c.text;
}

TEST(ReportFacts, StrayCodesAreTheEchoesOfTheInterpreter) {
    struct Case {
        std::string text;
        long strays;
        std::int64_t first;
    };
    const std::vector<Case> cases = {
        {"@1E@@1e@@1Ez@@C4@@17@", 0, -1},
        {"@ALS@@als@@CL@@ALx@", 0, -1},
        {"ab@ALSx", 1, 2},
        {"@1234", 1, 0},
        {"@xy@", 1, 0},
        {"@1x@", 1, 0},
        {"@xyz@", 1, 0},
        {"@@12@", 1, 0},
        {"@@@@", 1, 0},
        {"mail me@word", 1, 7},
        {"@\r\nAB", 1, 0},
        {"x@", 1, 1},
        {"@1E@ok @xy@ and @1234", 2, 7},
    };
    for (const Case& c : cases) {
        const RunFacts facts = facts_of(c.text);
        EXPECT_EQ(facts.stray_codes, c.strays) << c.text;
        EXPECT_EQ(facts.first_stray, c.first) << c.text;
    }
}

TEST(ReportFacts, LineFeedsWrapsBlinkAttributesAndRawControls) {
    const RunFacts staircase = facts_of("a\nb\r\nc\n\n");
    EXPECT_EQ(staircase.lone_line_feeds, 3);

    const RunFacts wide = facts_of(std::string(85, 'w') + "\r\n" + std::string(80, 'w') + "\r\n" + std::string(79, 'w'));
    EXPECT_EQ(wide.wraps, 2);

    const RunFacts blink = facts_of("@1E@a@C4@bc@07@d");
    EXPECT_EQ(blink.bit7_cells, 2);
    ReportRecord record;
    record.facts = blink;
    EXPECT_EQ(record.blinking_cells(), 2);
    record.ice = true;
    EXPECT_EQ(record.blinking_cells(), 0);
    // The attributes of the cells the page canvas shows.
    const std::string text = "@1E@a@C4@bc@07@d";
    ModelSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
    const CanvasResult page = draw_canvases(source, CanvasOptions{});
    std::uint64_t shown[4] = {};
    for (const ScreenCell& cell : page.canvases.at(0).cells)
        shown[cell.attribute.value >> 6] |= std::uint64_t{1} << (cell.attribute.value & 63);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blink.attributes[i], shown[i]) << i;
    EXPECT_NE(blink.attributes[0] & (std::uint64_t{1} << 0x1e), 0u);

    const RunFacts raw = facts_of(std::string("\x1b[0m\x00\t\x7f\x07\x08\r\n", 11));
    EXPECT_EQ(raw.raw_controls, 4);
    EXPECT_EQ(raw.raw_control_set, (std::uint64_t{1} << 0x1b) | 1u | (std::uint64_t{1} << 9) | (std::uint64_t{1} << 32));
}

// The run joins the bytes between codes into one write, a block read at
// most, and shows the writes held together: the cursor is followed across
// writes that end on a wrap or a carriage return, a run longer than the hold,
// a stray code after a run, a 26 that ends one and a clear among them.
TEST(ReportFacts, FollowedAcrossJoinedWrites) {
    struct Case {
        const char* what;
        std::string text;
        long wraps;
        long lone_line_feeds;
        bool bottom_right;
        int max_row;
        std::int64_t first_stray;
        std::uint64_t read;
    };
    const std::string w80(80, 'w');
    const std::vector<Case> cases = {
        {"longer than the hold", "@1F@" + std::string(1000, 'w'), 12, 0, false, 12, -1, 1004},
        {"a wrap on a run's last byte", w80 + "@07@x", 1, 0, false, 1, -1, 85},
        {"a stray code's '@' wraps", w80.substr(1) + "@xy@", 1, 0, false, 1, 79, 83},
        {"a 26 ends a run", std::string(100, 'w') + "\x1a" + std::string(100, 'w'), 1, 0, false, 1, -1, 100},
        {"CR ends one show, LF starts the next", std::string(511, 'x') + "\r\n", 6, 0, false, 7, -1, 513},
        {"LF alone starts a show", std::string(512, 'x') + "\n", 6, 1, false, 7, -1, 513},
        {"a wrap onto the bottom row", lines(23) + w80 + w80.substr(1), 1, 0, false, 24, -1, 228},
        {"two wraps, the second from the bottom row", lines(23) + w80 + w80, 2, 0, true, 24, -1, 229},
        {"a clear among held writes", lines(10) + "@0LS@a\r\nb\r\n", 0, 0, false, 10, -1, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunFacts facts = facts_of(c.text);
        EXPECT_EQ(facts.wraps, c.wraps);
        EXPECT_EQ(facts.lone_line_feeds, c.lone_line_feeds);
        EXPECT_EQ(facts.bottom_right, c.bottom_right);
        EXPECT_EQ(facts.max_row, c.max_row);
        EXPECT_EQ(facts.first_stray, c.first_stray);
        EXPECT_EQ(facts.bytes_read, c.read);
    }
}

TEST(ReportText, Cp437AsUtf8WithControlsTabLineFeedAndBackslashEscaped) {
    EXPECT_EQ(report_text("Caf\x82 \x1b\t\n\\ \xdb\x7f"), "Caf\xc3\xa9 \\x1b\\x09\\x0a\\x5c \xe2\x96\x88\\x7f");
}

TEST(Check, RulesParsedAndBrokenWithWhat) {
    std::vector<CheckRule> rules;
    std::string error;
    EXPECT_FALSE(parse_check_rules("fits24,nope", rules, error));
    EXPECT_NE(error.find("'nope'"), std::string::npos);
    for (const char* bad : {"max-time=", "max-time=-1", "max-bps-time=2400", "max-bps-time=0:1", "max-time=x", ""}) {
        rules.clear();
        EXPECT_FALSE(parse_check_rules(bad, rules, error)) << bad;
    }
    rules.clear();
    ASSERT_TRUE(parse_check_rules("fits24,fits25,no-bottom-right,crlf,no-stray-codes,no-blink,max-time=0.5,"
                                  "max-bps-time=300:2",
                                  rules, error));
    ASSERT_EQ(rules.size(), 8u);

    ReportRecord record;
    record.columns = 80;
    record.rows = 25;
    const std::string text = lines(24) + std::string(80, '#') + "a\nb@xy@c@C4@d";
    record.facts = facts_of(text);
    const std::vector<std::string> broken = broken_rules(record, rules);
    ASSERT_EQ(broken.size(), 8u);
    EXPECT_EQ(broken[0].rfind("fits24: ", 0), 0u);
    EXPECT_EQ(broken[3], "crlf: 1 line feeds without a carriage return");
    EXPECT_EQ(broken[4], "no-stray-codes: 1 @-sequences shown as text, the first at byte " +
                             std::to_string(text.find("@xy@")));
    EXPECT_EQ(broken[6].rfind("max-time=0.5: takes 0.", 0), 0u);
    EXPECT_EQ(broken[7], "max-bps-time=300:2: takes 5.500 s at 300 bps");  // 165 bytes of 10 bits

    ReportRecord clean = record;
    clean.facts = facts_of("@17@short\r\n");
    const std::vector<std::string> only_time = broken_rules(clean, rules);  // the title's pause alone is 0.5 s
    ASSERT_EQ(only_time.size(), 1u);
    EXPECT_EQ(only_time[0], "max-time=0.5: takes 0.516 s in the viewer");  // 8 bytes through the copy loop
}

}  // namespace
}  // namespace varnook
