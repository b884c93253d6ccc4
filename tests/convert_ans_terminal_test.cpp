// .ans files on a BBS caller's terminal that wraps as soon as the last
// column is written: a canvas whose last row is full fills a screen of its
// height exactly, cell for cell, and nothing scrolls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "console/glyphs.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/formats/ans.h"
#include "support/bbs_terminal.h"

namespace varnook {
namespace {

namespace fs = std::filesystem;

Canvas canvas_of(const std::string& input, CanvasKind kind) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), false);
    return draw_canvases(source, CanvasOptions{.columns = 80, .rows = 25, .kind = kind}).canvases.at(0);
}

std::string file(const char* name) {
    std::ifstream in(fs::path(VARNOOK_SOURCE_DIR) / "examples" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cells the terminal shows unlike the canvas: glyph (its code page 437 byte), colours, blink.
int wrong_cells(const testing::BbsTerminal& terminal, const Canvas& canvas) {
    int wrong = 0;
    for (int row = 0; row < canvas.rows; ++row) {
        for (int column = 0; column < canvas.columns; ++column) {
            const ScreenCell& cell = canvas.cell(column, row);
            testing::ShownCell shown = terminal.cell(column, row);
            // An ANSI reader's pen after ESC[0m is light grey on black.
            if (shown.foreground == -1) shown.foreground = 7;
            if (shown.background == -1) shown.background = 0;
            const int glyph = glyph_representative(cell.character, GlyphSet::cp437);
            const bool blank = glyph == ' ';
            if (glyph_representative(static_cast<std::uint8_t>(shown.glyph), GlyphSet::cp437) != glyph ||
                shown.background != cell.attribute.background() ||
                (!blank && (shown.foreground != cell.attribute.foreground() || shown.blink != cell.attribute.blink())))
                ++wrong;
        }
    }
    return wrong;
}

TEST(AnsOnATerminalThatWrapsAtOnce, AFullLastRowFillsTheScreenWithoutScrolling) {
    std::mt19937 random(19);
    std::string art = "@1F@@0LS@";  // backgrounds 1-7 only: every row is full
    for (int i = 0; i < 2400; ++i) {
        if (random() % 10 == 0) art += std::string("@") + "1234567"[random() % 7] + "0123456789ABCDEF"[random() % 16] + "@";
        else if (random() % 30 == 0) art += "\r\n";
        else {
            const auto byte = static_cast<char>(random() % 256);  // but those that act, the end and '@'
            const bool acts = byte == 7 || byte == 8 || byte == 10 || byte == 13 || byte == 26 || byte == '@';
            art += acts ? 'x' : byte;
        }
    }
    std::string lines = "@1F@";
    for (int n = 0; n < 30; ++n) lines += "line " + std::to_string(n) + "\r\n";
    struct Case {
        const char* label;
        std::string input;
        CanvasKind kind;
    };
    const Case cases[] = {
        {"boxes.txt", file("boxes.txt"), CanvasKind::screen},
        {"every byte on colours", art, CanvasKind::screen},
        {"a page that scrolled on blue", lines, CanvasKind::page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Canvas canvas = canvas_of(c.input, c.kind);
        std::string out;
        OutputSink sink(out);
        write_ans(canvas, {}, sink);
        const std::string data = out.substr(0, out.size() - 129);  // the SAUCE record's byte 26 and record
        ASSERT_NE(data.find("\x1b[?7l"), std::string::npos) << "the last row is not full";

        testing::BbsTerminal terminal(canvas.columns, canvas.rows);
        terminal.feed(data);
        EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
        EXPECT_EQ(terminal.scrolls(), 0);
        EXPECT_EQ(wrong_cells(terminal, canvas), 0);
    }
}

}  // namespace
}  // namespace varnook
