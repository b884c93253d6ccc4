// Whole runs of the viewer over the in-memory display: the title, the pace,
// the ends of the run.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace varnook::testing
