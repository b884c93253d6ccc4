// Whole runs of the viewer over the in-memory display: the title, the pace,
// the ends of the run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "process/memory_source.h"
#include "support/test_rig.h"

namespace varnook::testing {
namespace {

const std::string title_text(title_line);

TEST(Viewer, ShowsTitleThenTheFileAtItsPace) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = "A@1E@B\r\n";
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.row_text(0), title_text);
    EXPECT_EQ(rig.row_text(1), "AB");
    EXPECT_EQ(rig.cell(1, 1).attribute, CellAttribute{0x1E});
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 2}));
    // The title pause, then one pause before each byte the loop reads: A, @, B, CR, LF.
    EXPECT_EQ(rig.pause.pauses, (std::vector<unsigned>{500, 2, 2, 2, 2, 2}));
}

TEST(Viewer, OpensTheInputOnlyAfterTheTitlePause) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = "x";
    int opens_during_title_pause = -1;
    rig.pause.during = [&](unsigned ms) {
        if (ms == 500) opens_during_title_pause = rig.source.opens;
    };
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(opens_during_title_pause, 0);
    EXPECT_EQ(rig.source.opens, 1);
}

TEST(Viewer, EndsAtAnEndOfFileByteBetweenCodes) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = "ab\x1a" "cd";
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.row_text(1), "ab");
    EXPECT_EQ(rig.frame.input.read_byte(), 0x1a);  // left unread
    EXPECT_EQ(rig.pause.pauses.size(), 3u);
}

TEST(Viewer, EmptyInputsEndRightAfterTheTitle) {
    for (const std::string& content : {std::string(), std::string("\x1a" "abc")}) {
        Rig rig({"varnook", "file"});
        rig.source.files["file"] = content;
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.row_text(0), title_text);
        EXPECT_EQ(rig.row_text(1), "");
        EXPECT_EQ(rig.cursor(), (CellPosition{0, 1}));
        EXPECT_EQ(rig.pause.pauses, std::vector<unsigned>{500});
    }
}

TEST(Viewer, ANameThatOpensNothingShowsTheTitleAndEndsWithOne) {
    Rig rig({"varnook", "missing"});
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.row_text(0), title_text);
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 1}));
    EXPECT_EQ(rig.source.reads, 0);
    EXPECT_NE(rig.frame.io_error, 0);
}

TEST(Viewer, ReadsStandardInputWithoutAnArgument) {
    Rig rig({"varnook"});
    rig.source.standard_input = "from stdin";
    rig.source.piece = 3;  // a pipe that delivers in small pieces
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.row_text(1), "from stdin");
    EXPECT_EQ(rig.source.opens, 0);
}

TEST(Viewer, UsesOnlyTheFirstArgumentAndTakesItWhole) {
    Rig rig({"varnook", "my file", "other"});
    rig.source.files["my file"] = "one";
    rig.source.files["other"] = "two";
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.row_text(1), "one");
    EXPECT_EQ(rig.source.opens, 1);
}

TEST(Viewer, BreakDuringTheTitlePauseEndsTheRunAtTheEndOfThatPause) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = "xyz";
    rig.pause.during = [&](unsigned ms) {
        if (ms == 500) rig.console.on_break_key();
    };
    EXPECT_EQ(rig.run(), 255);
    EXPECT_EQ(rig.row_text(1), "^C");
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 2}));
    EXPECT_EQ(rig.source.opens, 0);
}

TEST(Viewer, BreakWithAMissingFileIsFoundAtTheExit) {
    Rig rig({"varnook", "missing"});
    rig.pause.during = [&](unsigned) { rig.console.on_break_key(); };
    EXPECT_EQ(rig.run(), 255);
    EXPECT_EQ(rig.row_text(1), "^C");
}

TEST(Viewer, ReadFailureEndsTheRunAndDropsLaterText) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = std::string(200, 'a');
    rig.source.fail_read_number = 2;
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.row_text(2), std::string(48, 'a'));
    EXPECT_EQ(rig.source.reads, 2);
}

TEST(Viewer, LeavesTheScreenAsTheFileLeftIt) {
    Rig rig({"varnook", "file"}, 10, 3);
    rig.source.files["file"] = "@4F@@0LS@0123456789abc";
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.row_text(0), "0123456789");
    EXPECT_EQ(rig.row_text(1), "abc");
    EXPECT_EQ(rig.console.state.current_attribute, CellAttribute{0x4F});
    EXPECT_EQ(rig.display.releases, 1);
}

// Everything a history is told, as cells.
class HistoryLog final : public ScreenHistory {
public:
    void row_scrolled_off(const ScreenGrid& screen) override {
        const ScreenCell* cells = screen.row_cells(0);
        log.emplace_back(cells, cells + screen.columns());
    }
    void screen_cleared(const ScreenGrid& screen) override {
        std::vector<ScreenCell> all;
        for (int row = 0; row < screen.rows(); ++row) {
            const ScreenCell* cells = screen.row_cells(row);
            all.insert(all.end(), cells, cells + screen.columns());
        }
        log.push_back(std::move(all));
    }
    std::vector<std::vector<ScreenCell>> log;
};

// A pause that takes no time and adds up the time it would have taken, as
// the converter's does.
class SummingPause final : public Pause {
public:
    void pause_ms(unsigned milliseconds) override { total += milliseconds; }
    bool takes_time() const override { return false; }
    std::uint64_t total = 0;
};

// A run whose display follows no single write takes the bytes between codes
// as one write: the screen, the cursor, the bytes shown, every history call
// and the time the pauses add up to must come out as when each byte is a
// write of its own.
TEST(Viewer, WritesJoinedBetweenCodesLeaveWhatOneByteWritesLeave) {
    std::string input;
    for (int i = 0; i < 300; ++i) {
        input += "line " + std::to_string(i) + "\r\n";
        if (i % 7 == 0) input += "@1E@coloured @X@ not a code @0LS";  // a code that swallows
        if (i % 11 == 0) input += std::string(90, static_cast<char>(0xB1)) + "\b\b\a\n";
        if (i % 50 == 49) input += "@0LS@";
        if (i % 13 == 0) input += "ab@";  // an '@' right after a run
        if (i % 60 == 17) input += "@3E@" + std::string(20, '\n') + "x\r" + std::string(7, '\n');  // storms
    }
    input += "the end\x1a never shown";
    struct Seen {
        std::vector<ScreenCell> cells;
        CellPosition cursor;
        std::vector<std::uint8_t> written;
        std::vector<std::vector<ScreenCell>> history;
        int bells;
        std::uint64_t paused_ms;
    };
    const auto run = [&](bool each_write) {
        MemoryByteSource source(input);
        HistoryLog history;
        SummingPause pause;
        ModelRunOptions options;
        options.columns = 40;
        options.rows = 6;
        options.title = TitleLine::left_out;
        options.history = &history;
        options.pause = &pause;
        ModelRun model(source, {"varnook"}, options);
        model.display.each_write = each_write;
        EXPECT_EQ(model.run(), 0);
        Seen seen{{}, model.screen().cursor, model.display.written, history.log, model.display.bells, pause.total};
        for (int row = 0; row < model.screen().rows(); ++row) {
            const ScreenCell* cells = model.screen().row_cells(row);
            seen.cells.insert(seen.cells.end(), cells, cells + model.screen().columns());
        }
        return std::make_pair(seen, model.display.shows);
    };
    const auto [each, each_shows] = run(true);
    const auto [joined, joined_shows] = run(false);
    EXPECT_EQ(joined.cells, each.cells);
    EXPECT_EQ(joined.cursor, each.cursor);
    EXPECT_EQ(joined.written, each.written);
    EXPECT_EQ(joined.history, each.history);
    EXPECT_EQ(joined.bells, each.bells);
    EXPECT_EQ(joined.paused_ms, each.paused_ms);
    EXPECT_LT(joined_shows, each_shows / 4) << "the writes did join";
}

}  // namespace
}  // namespace varnook::testing
