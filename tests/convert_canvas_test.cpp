// The canvases drawn from a model run: the screen, the page with its
// scrolled-off rows, every page, the cap, and the input's line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "support/canvas_rows.h"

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

}  // namespace
}  // namespace varnook
