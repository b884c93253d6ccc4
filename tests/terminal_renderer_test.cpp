// The renderer: what it sends, read back by terminal emulators, and how few bytes it takes.
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/bbs_terminal.h"
#include "support/grid_steps.h"
#include "support/strict_terminal.h"
#include "support/vterm_terminal.h"
#include "terminal/display.h"

namespace varnook {
namespace {

using testing::GridSteps;
using testing::shows_grid;
using testing::StrictTerminal;
using testing::StrictTerminalKind;
using testing::VtermTerminal;

// The built-in description on a terminal that wraps at once (am without xenl).
TerminalDescription immediate_wrap_description() {
    TerminalDescription d = builtin_ansi_description();
    // Without xenl a glyph in the last column moves the cursor to the next row at once, and in the
    // bottom-right cell that scrolls the screen.
    d.deferred_wrap = false;
    return d;
}

// A 256-colour terminal whose setaf/setab are not the ANSI forms for colours 0-15.
TerminalDescription indexed_colour_description() {
    TerminalDescription d = builtin_ansi_description();
    d.colours = 256;
    // Colour 4 becomes 38;5;4 here instead of 34. The renderer therefore has to send the
    // description's own strings and cannot merge the colours into one short sequence, as the
    // "strings" pen changes further down show.
    d.set_foreground = "\x1b[38;5;%p1%dm";
    d.set_background = "\x1b[48;5;%p1%dm";
    return d;
}

// Makes the strict emulator behave as the description promises, so that a renderer relying on
// something the terminal lacks shows a wrong screen.
StrictTerminalKind strict_kind(const TerminalDescription& d) { return {d.background_colour_erase, d.deferred_wrap}; }

// Renders once and returns the bytes sent; the grid's changes are then
// forgotten, as the console forgets them after a show.
std::string render(TerminalRenderer& renderer, ScreenGrid& grid, std::span<const std::uint8_t> written = {}) {
    std::string out;
    renderer.render(grid, written, out);
    // The renderer keeps its own idea of the terminal between calls, while the grid reports what
    // changed. Leaving the changes in place would make the next render look again at what was
    // already sent.
    grid.forget_changes();
    return out;
}

// Stores one cell.
void put(ScreenGrid& grid, int column, int row, std::uint8_t character, std::uint8_t attribute) {
    // Writes through store, so that the grid records the change; the cursor stays where it was,
    // and tests that need it elsewhere move it themselves.
    const ScreenCell cell{character, CellAttribute{attribute}};
    grid.store(column, row, &cell, 1);
}

// Fills the whole grid with one character in one attribute.
void fill(ScreenGrid& grid, std::uint8_t character, std::uint8_t attribute) {
    for (int row = 0; row < grid.rows(); ++row)
        for (int column = 0; column < grid.columns(); ++column) put(grid, column, row, character, attribute);
}

// --- Round trips: random grid changes, rendered after each, fed to an emulator ---

struct RoundTrip {
    const char* name;
    // A function instead of a finished description, so terminfo is read when the test runs and not
    // while the list of cases is being built.
    TerminalDescription (*describe)();
    GlyphSet glyphs = GlyphSet::utf8;
    bool libvterm = true;  // libvterm plays this terminal (it always erases in the pen's colour and defers the wrap)
    // False for terminals that show no colours, where comparing them with the grid's would fail
    // although the picture is right.
    bool colours = true;
};

// Names the case in test listings.
void PrintTo(const RoundTrip& trip, std::ostream* os) { *os << trip.name; }

class RenderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Keeps one renderer alive over a long chain of random changes, so a wrong belief about the
// terminal's cursor, pen or cells shows up at a later step even if the step that caused it looked
// right.
TEST_P(RenderRoundTrip, TerminalShowsTheGridAfterEveryStep) {
    const RoundTrip& trip = GetParam();
    const TerminalDescription description = trip.describe();
    // Both flags matter: a terminal without automatic margins does not wrap, so its bottom-right
    // cell can be printed without a scroll.
    const bool immediate_wrap = description.auto_right_margin && !description.deferred_wrap;
    struct Size {
        int columns, rows, steps;
    };
    // On the small screen random changes reach the margins and the bottom row far more often, so
    // it gets more steps; the usual size covers longer moves and runs.
    for (const Size size : {Size{9, 4, 400}, Size{80, 25, 120}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        ScreenGrid grid(size.columns, size.rows, CellAttribute{0x07});
        TerminalRenderer renderer(description, trip.glyphs, size.columns, size.rows);
        VtermTerminal vterm(size.columns, size.rows, trip.glyphs);
        StrictTerminal strict(size.columns, size.rows, trip.glyphs, strict_kind(description));
        // The seed follows from the size alone, 9 * 7919 + 4 = 71275 for the small screen, so a
        // failing step number can be reproduced.
        GridSteps steps(static_cast<unsigned>(size.columns * 7919 + size.rows));
        std::vector<std::uint8_t> written;
        int bells = 0;
        for (int step = 0; step < size.steps; ++step) {
            // Step 0 renders the untouched grid, which tests the first full draw onto a terminal
            // whose contents are unknown.
            if (step > 0) steps.step(grid, written);
            bells += static_cast<int>(std::count(written.begin(), written.end(), 7));
            const std::string out = render(renderer, grid, written);
            // libvterm is fed even where it cannot play the terminal; then its screen and bells
            // are simply not compared.
            vterm.feed(out);
            strict.feed(out);
            // The message is evaluated on failure alone, so front() is not called on an empty
            // list.
            ASSERT_TRUE(strict.errors().empty()) << "step " << step << ": " << strict.errors().front();
            if (trip.libvterm) {
                ASSERT_TRUE(shows_grid(vterm, grid, trip.glyphs, trip.colours)) << "step " << step;
            }
            // The last argument lets the bottom-right cell differ, since this description offers
            // no way to fill it without scrolling the terminal.
            ASSERT_TRUE(shows_grid(strict, grid, trip.glyphs, trip.colours, immediate_wrap)) << "step " << step;
        }
        EXPECT_EQ(strict.bells(), bells);
        if (trip.libvterm) {
            EXPECT_EQ(vterm.bells(), bells);
        }
        if (immediate_wrap) {
            EXPECT_EQ(strict.bottom_right_writes(), 0) << "printing there scrolls this terminal";
        }
    }
}

// The trailing arguments are the glyph set, whether libvterm can play the terminal, and whether
// colours are compared. screen_no_bce and wraps_at_once leave libvterm out, because it erases in
// the pen's colour and defers the wrap. The names use underscores because the test framework
// accepts letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RenderRoundTrip,
    ::testing::Values(
        RoundTrip{"xterm_256color", [] { return describe_terminal("xterm-256color", false); }},
        RoundTrip{"xterm_eight_colours", [] { return describe_terminal("xterm", false); }},
        RoundTrip{"built_in", [] { return builtin_ansi_description(); }},
        RoundTrip{"direct_colour", [] { return describe_terminal("xterm-256color", true); }},
        RoundTrip{"indexed_colour_strings", [] { return indexed_colour_description(); }},
        RoundTrip{"ascii_glyphs", [] { return builtin_ansi_description(); }, GlyphSet::ascii},
        RoundTrip{"vt100_no_colours", [] { return describe_terminal("vt100", false); }, GlyphSet::utf8, true, false},
        RoundTrip{"screen_no_bce", [] { return describe_terminal("screen", false); }, GlyphSet::utf8, false},
        RoundTrip{"wraps_at_once", [] { return immediate_wrap_description(); }, GlyphSet::utf8, false}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The screen starts full, so the bottom-right cell does need painting and the renderer has to
// leave it out knowingly, then remember that the terminal does not show it.
TEST(TerminalRendererTest, NeverPrintsIntoTheBottomRightCellOfATerminalThatWrapsAtOnce) {
    ScreenGrid grid(6, 3, CellAttribute{0x07});
    TerminalRenderer renderer(immediate_wrap_description(), GlyphSet::utf8, 6, 3);
    StrictTerminal strict(6, 3, GlyphSet::utf8, StrictTerminalKind{false, false});
    fill(grid, 'x', 0x1E);
    strict.feed(render(renderer, grid));
    grid.scroll_up(CellAttribute{0x2F});  // the row that held the unpainted cell moves up and must be painted now
    strict.feed(render(renderer, grid));
    EXPECT_EQ(strict.bottom_right_writes(), 0);
    EXPECT_TRUE(shows_grid(strict, grid, GlyphSet::utf8, true, true));
}

// There are three ways to treat the cell whose printing would scroll: print it with the wrap
// switched off, bring it into place with an insert, or leave it blank when the terminal can do
// neither.
TEST(TerminalRendererTest, TheBottomRightCellOfATerminalThatWrapsAtOnceWithTheWrapOffElseInsertedElseLeftOut) {
    struct Case {
        const char* label;
        TerminalDescription description;
        // Null where the terminal has no means to fill the cell; then no sequence is looked for.
        const char* sign;  // what gives that cell
        bool left_out;
    };
    const Case cases[] = {
        {"ansi-bbs: the wrap off", builtin_ansi_bbs_description(), "\x1b[?7l", false},
        {"ansi: an insert", describe_terminal("ansi", false), "\x1b[1@", false},
        {"pcansi-25: neither", describe_terminal("pcansi-25", false), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenGrid grid(6, 3, CellAttribute{0x07});
        TerminalRenderer renderer(c.description, GlyphSet::cp437, 6, 3);
        testing::BbsTerminal terminal(6, 3);
        fill(grid, 'x', 0x1E);
        std::string out = render(renderer, grid);
        grid.scroll_up(CellAttribute{0x2F});
        // A different glyph and attribute in the corner after the scroll, so that the old 'x' from
        // the first render cannot pass for the new cell.
        put(grid, 5, 2, 'Z', 0x4E);
        out += render(renderer, grid);
        terminal.feed(out);
        EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
        // Both renders are fed together, so a scroll caused by filling the corner in either of
        // them would raise the count to 2 or more.
        EXPECT_EQ(terminal.scrolls(), 1);  // the grid's own scroll, and no other
        if (c.sign != nullptr) {
            EXPECT_NE(out.find(c.sign), std::string::npos);
        }
        EXPECT_TRUE(shows_grid(terminal, grid, GlyphSet::cp437, true, c.left_out));
    }
}

// Everything waiting in a pipe's read end.
std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    // Relies on the descriptor being non-blocking: an empty pipe then makes read return -1 and
    // ends the loop. A blocking one would wait here for as long as the write end is open.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, count);
    return bytes;
}

// The wrap is off around the bottom-right cell of a terminal that wraps at
// once. Wherever a stop or an ending signal cuts that write, what the display
// gives back turns the wrap on again: read back by libvterm, a glyph after a
// row's last column lands on the next row.
TEST(TerminalDisplayTest, TheTerminalIsGivenBackWithTheWrapOnWhereverTheWriteWasCut) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    {
        // The display writes into a pipe, which has no window size to ask for, so the size is
        // passed in.
        TerminalDisplay display(TerminalDevice(ends[1]), builtin_ansi_bbs_description(), GlyphSet::utf8, [] {},
                                ScreenSize{6, 3});
        ScreenGrid grid(6, 3, CellAttribute{0x07});
        fill(grid, 'x', 0x1E);
        display.show(grid, {});
        const std::string shown = drain(ends[0]);
        // Guards the test itself: if the wrap were not switched off in this output, the cuts below
        // would prove nothing.
        ASSERT_NE(shown.find("\x1b[?7l"), std::string::npos);
        // The pipe was drained first, so what comes out now is what handing back sends and nothing
        // of the picture.
        display.hand_back();
        const std::string given_back = drain(ends[0]);
        // Runs from nothing sent to everything sent. Many cuts fall inside an escape sequence, so
        // the bytes that follow must also work after half a sequence.
        for (std::size_t cut = 0; cut <= shown.size(); ++cut) {
            VtermTerminal vterm(6, 3, GlyphSet::utf8);
            vterm.feed(shown.substr(0, cut) + given_back);
            // Homes the cursor, resets the pen and writes seven glyphs on a row of six. With the
            // wrap on, the seventh lands in column 0 of row 1; with it off, it would overwrite
            // column 5 of row 0 and the check would fail.
            vterm.feed("\x1b[H\x1b[mwwwwwww");
            EXPECT_EQ(vterm.cell(0, 1).glyph, 'w') << "the write cut after " << cut << " bytes of " << shown.size();
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// --- A new size: the terminal's contents are unknown and the grid is clipped ---

TEST(TerminalRendererTest, ForgetTerminalRedrawsEverythingAndClipsToTheNewSize) {
    // One renderer and one grid of 20 by 8 go through several terminal sizes, smaller and larger
    // than the grid, and finally back to the first.
    const TerminalDescription description = describe_terminal("xterm-256color", false);
    ScreenGrid grid(20, 8, CellAttribute{0x07});
    TerminalRenderer renderer(description, GlyphSet::utf8, 20, 8);
    GridSteps steps(99);
    std::vector<std::uint8_t> written;
    struct Size {
        int columns, rows;
    };
    for (const Size size : {Size{20, 8}, Size{12, 5}, Size{26, 10}, Size{20, 3}, Size{20, 8}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        // Each size gets a new emulator, so the renderer must drop what it believed about the old
        // one's cells, cursor and pen.
        renderer.forget_terminal(size.columns, size.rows);
        VtermTerminal vterm(size.columns, size.rows, GlyphSet::utf8);
        vterm.feed("\x1b[41;33;5mleft over\x1b[2J\x1b[3;3Hjunk");  // stale text, a red screen, a pen left blinking
        for (int step = 0; step < 80; ++step) {
            // Rendering comes before the step, so the first pass at a new size has an otherwise
            // unchanged grid to draw: what appears must come from forgetting the terminal and not
            // from the grid's changes.
            vterm.feed(render(renderer, grid, written));
            ASSERT_TRUE(shows_grid(vterm, grid, GlyphSet::utf8)) << "step " << step;
            steps.step(grid, written);
        }
    }
}

// The terminal keeps its size and forget_terminal is not called; the renderer has to notice the
// new grid's size by itself, or the '#' cells outside the 6 by 3 area would stay.
TEST(TerminalRendererTest, AGridOfAnotherSizeIsDrawnAfresh) {
    ScreenGrid large(10, 4, CellAttribute{0x1E});
    ScreenGrid small(6, 3, CellAttribute{0x70});
    fill(large, '#', 0x4F);
    TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 10, 4);
    VtermTerminal vterm(10, 4, GlyphSet::utf8);
    vterm.feed(render(renderer, large));
    vterm.feed(render(renderer, small));
    EXPECT_TRUE(shows_grid(vterm, small, GlyphSet::utf8));
}

TEST(TerminalRendererTest, ATerminalLargerThanAnyGridIsCopiedOnlyWhereAGridIsDrawn) {
    const TerminalDescription description = describe_terminal("xterm-256color", false);
    const std::size_t largest_grid = 256 * 256;
    TerminalRenderer renderer(description, GlyphSet::utf8, 10000, 10000);
    // A copy of the whole terminal would be 100 million cells. A grid has at most 256 columns and
    // 256 rows, so 65536 are enough.
    EXPECT_EQ(renderer.copied_cells(), largest_grid);
    renderer.forget_terminal(100000, 3);
    // Columns and rows are limited separately: 100000 columns become 256, while the 3 rows stay.
    EXPECT_EQ(renderer.copied_cells(), 256u * 3u);

    // Around the largest grid the terminal keeps showing blanks.
    ScreenGrid grid(256, 256, CellAttribute{0x1E});
    // Leaves 5 columns to the right of the grid and 2 rows below it, where scrolls and clears of
    // the terminal could leave colour or text behind.
    renderer.forget_terminal(261, 258);
    VtermTerminal vterm(261, 258, GlyphSet::utf8);
    GridSteps steps(7);
    std::vector<std::uint8_t> written;
    for (int step = 0; step < 30; ++step) {
        vterm.feed(render(renderer, grid, written));
        ASSERT_TRUE(shows_grid(vterm, grid, GlyphSet::utf8)) << "step " << step;
        steps.step(grid, written);
    }
}

// --- Only what looks different is sent, in few bytes ---

TEST(TerminalRendererTest, ByteByByteWritesSendJustTheirGlyphs) {
    ScreenGrid grid(10, 3, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 10, 3);
    // Gets the first full draw out of the way, so the strings below hold nothing but the effect of
    // one write.
    render(renderer, grid);
    // The first write pays for the pen, bright yellow on blue for 0x1E; the others reuse it. The
    // blank is still sent because its blue background differs from the black cell it replaces. The
    // byte values are code page 437, so 0x82 is é and 0x01 is ☺.
    const std::vector<std::pair<std::uint8_t, std::string>> writes = {
        {'H', "\x1b[93;44mH"}, {0x82, "é"}, {'l', "l"}, {0x01, "☺"}, {' ', " "}};
    for (const auto& [byte, expected] : writes) {
        put(grid, grid.cursor.column, grid.cursor.row, byte, 0x1E);
        // Keeps the grid's cursor where the terminal's ends up after a glyph, so no move is added
        // to the output.
        ++grid.cursor.column;
        EXPECT_EQ(render(renderer, grid), expected) << "byte " << int(byte);
    }
}

// A write marks a cell as changed even if the eye sees no difference. NUL and 255 draw as blanks,
// and a blank shows its background alone: 0x17, 0x1C and 0x97 share blue and differ just in
// foreground or blink.
TEST(TerminalRendererTest, SendsNothingForChangesThatCannotBeSeen) {
    struct Change {
        const char* what;
        std::uint8_t character, attribute;
    };
    for (const Change change : {Change{"the same cell again", ' ', 0x17}, Change{"NUL for a space", 0, 0x17},
                                Change{"255 for a space", 0xFF, 0x17}, Change{"a blank's foreground", ' ', 0x1C},
                                Change{"a blank's blink", ' ', 0x97}}) {
        ScreenGrid grid(4, 2, CellAttribute{0x17});
        TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 4, 2);
        render(renderer, grid);
        EXPECT_EQ(render(renderer, grid), "") << "no change at all";
        put(grid, 2, 1, change.character, change.attribute);
        EXPECT_EQ(render(renderer, grid), "") << change.what;
    }
}

// With cursor addressing the written bytes serve for the bells: the 'a' sends nothing here, since
// the grid did not change. Two bells in one render must not be merged into one.
TEST(TerminalRendererTest, EachBellByteRingsOnce) {
    ScreenGrid grid(4, 2, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 4, 2);
    render(renderer, grid);
    const std::uint8_t written[] = {7, 'a', 7};
    EXPECT_EQ(render(renderer, grid, written), "\a\a");
}

// Pen changes: a cell in `from` is drawn, then one in `to` right after it.
struct PenChange {
    const char* terminal;
    TerminalDescription (*describe)();
    std::uint8_t from, to;
    // Holds the pen change alone; the test appends the 'y' it is followed by.
    const char* expected;  // the bytes before the glyph
};

// Names the case: terminal, then the two attributes in hex.
std::string pen_change_name(const PenChange& change) {
    char text[48];
    // Gives names such as xterm256_07_to_01. The two attributes tell apart cases that share a
    // terminal label.
    std::snprintf(text, sizeof text, "%s_%02X_to_%02X", change.terminal, change.from, change.to);
    return text;
}

void PrintTo(const PenChange& change, std::ostream* os) { *os << pen_change_name(change); }

class PenChanges : public ::testing::TestWithParam<PenChange> {};

// The cursor is arranged so that no move is needed before or after the glyph, which leaves the pen
// change as the one thing besides it in the output.
TEST_P(PenChanges, SendOnlyWhatChanged) {
    const PenChange& change = GetParam();
    ScreenGrid grid(4, 1, CellAttribute{change.from});
    TerminalRenderer renderer(change.describe(), GlyphSet::utf8, 4, 1);
    fill(grid, 'x', change.from);
    // The first render parks the terminal's cursor on the cell that changes next, with the pen
    // still in the old attribute.
    grid.cursor = CellPosition{1, 0};
    render(renderer, grid);
    put(grid, 1, 0, 'y', change.to);
    // This is where printing in column 1 leaves the terminal's cursor. With four columns it is
    // clear of the margin, so no wrap is pending either.
    grid.cursor = CellPosition{2, 0};
    EXPECT_EQ(render(renderer, grid), std::string(change.expected) + "y");
}

TerminalDescription xterm_256() { return describe_terminal("xterm-256color", false); }
TerminalDescription xterm_8() { return describe_terminal("xterm", false); }
// The same terminal type as xterm_256, with the hint turning direct colour on.
TerminalDescription direct() { return describe_terminal("xterm-256color", true); }
TerminalDescription vt100() { return describe_terminal("vt100", false); }

// An attribute holds the foreground in its low four bits, the background in the next three and
// blink in the top bit: 0x14 is red on blue, hence 31;44. Blink, and bold where it stands for a
// bright colour, are taken back by a full reset, so the colours have to be sent again after it.
// From 0x0E to 0x0C bold stays, and 31 is enough.
INSTANTIATE_TEST_SUITE_P(
    Terminals, PenChanges,
    ::testing::Values(PenChange{"xterm256", xterm_256, 0x07, 0x01, "\x1b[34m"},  // PC blue is ANSI 4
                      PenChange{"xterm256", xterm_256, 0x07, 0x06, "\x1b[33m"},  // PC brown is ANSI 3
                      PenChange{"xterm256", xterm_256, 0x07, 0x0E, "\x1b[93m"},
                      PenChange{"xterm256", xterm_256, 0x07, 0x14, "\x1b[31;44m"},
                      PenChange{"xterm256", xterm_256, 0x07, 0x87, "\x1b[5m"},
                      PenChange{"xterm256", xterm_256, 0x87, 0x07, "\x1b[0;37;40m"},
                      PenChange{"xterm8", xterm_8, 0x07, 0x0E, "\x1b[1;33m"},
                      PenChange{"xterm8", xterm_8, 0x0E, 0x0C, "\x1b[31m"},
                      PenChange{"xterm8", xterm_8, 0x0E, 0x06, "\x1b[0;33;40m"},
                      PenChange{"direct", direct, 0x07, 0x06, "\x1b[38;2;170;85;0m"},
                      PenChange{"direct", direct, 0x07, 0x10, "\x1b[38;2;0;0;0;48;2;0;0;170m"},
                      PenChange{"none", vt100, 0x07, 0x1E, ""},
                      PenChange{"none", vt100, 0x07, 0x87, "\x1b[5m"},
                      PenChange{"none", vt100, 0x87, 0x07, "\x1b[m\x0f"},
                      PenChange{"strings", indexed_colour_description, 0x07, 0x01, "\x1b[38;5;4m"},
                      PenChange{"strings", indexed_colour_description, 0x87, 0x07, "\x1b[m\x1b[38;5;7m\x1b[48;5;0m"}),
    [](const ::testing::TestParamInfo<PenChange>& info) { return pen_change_name(info.param); });

// Starts from column 3 of row 2 in each case, and renders twice so that the second output is the
// move alone.
TEST(TerminalRendererTest, MovesTheCursorTheCheapestWay) {
    struct Move {
        int column, row;
        const char* expected;
    };
    // Control characters win where they fit: a line feed keeps the column, so column 0 of the next
    // row is a line feed plus a carriage return, 2 bytes. Column 15 takes the column-only form, 5
    // bytes instead of the 7 of a full address. Coordinates equal to 1 are left out, which turns
    // 1;1 into a bare H.
    for (const Move move : {Move{3, 2, ""}, Move{0, 2, "\r"}, Move{2, 2, "\b"}, Move{15, 2, "\x1b[16G"},
                            Move{3, 3, "\n"}, Move{0, 3, "\n\r"}, Move{3, 4, "\x1b[5;4H"}, Move{0, 0, "\x1b[H"},
                            Move{0, 1, "\x1b[2H"}}) {
        ScreenGrid grid(20, 5, CellAttribute{0x07});
        TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 20, 5);
        grid.cursor = CellPosition{3, 2};
        render(renderer, grid);
        // The cursor's fields are bytes, and braces refuse a narrowing from int without the casts.
        grid.cursor = CellPosition{static_cast<std::uint8_t>(move.column), static_cast<std::uint8_t>(move.row)};
        EXPECT_EQ(render(renderer, grid), move.expected) << move.column << "," << move.row;
    }
    // A line feed on the bottom row would scroll, so moving down from there is impossible and up needs cup.
    ScreenGrid grid(20, 5, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 20, 5);
    grid.cursor = CellPosition{3, 4};
    render(renderer, grid);
    grid.cursor = CellPosition{3, 0};
    EXPECT_EQ(render(renderer, grid), "\x1b[1;4H");
}

// --- Terminals without background-colour erase (libvterm cannot play these) ---

TEST(TerminalRendererTest, WithoutBceAScrolledInRowIsRepaintedInTheFill) {
    ScreenGrid grid(6, 3, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("screen", false), GlyphSet::utf8, 6, 3);
    fill(grid, 'x', 0x07);
    render(renderer, grid);
    grid.scroll_up(CellAttribute{0x1E});
    // The line feed on the bottom row scrolls in a blank row in the terminal's own background, so
    // six blanks in blue follow. The fill's yellow foreground is not sent, as blanks do not show
    // it, and the final H returns to the grid's cursor, still at the top left.
    EXPECT_EQ(render(renderer, grid), "\x1b[3H\n\x1b[44m      \x1b[H");
}

TEST(TerminalRendererTest, WithoutBceAClearIsFollowedByTheCellsInTheFill) {
    ScreenGrid grid(3, 2, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("screen", false), GlyphSet::utf8, 3, 2);
    fill(grid, 'x', 0x07);
    render(renderer, grid);
    grid.clear(CellAttribute{0x1E});
    // The clear leaves the default background, so both rows of three are painted blue. The second
    // row is reached by an address because the cursor is at the margin after the first.
    EXPECT_EQ(render(renderer, grid), "\x1b[H\x1b[J\x1b[44m   \x1b[2H   \x1b[H");
}

TEST(TerminalRendererTest, WithBceAClearFillsInTheFillAndNothingIsRepainted) {
    ScreenGrid grid(3, 2, CellAttribute{0x07});
    TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 3, 2);
    fill(grid, 'x', 0x07);
    render(renderer, grid);
    grid.clear(CellAttribute{0x1E});
    // The order matters: the terminal erases in the pen's background, so the blue is set before
    // the clear. The cursor is already home afterwards, which is where the grid wants it.
    EXPECT_EQ(render(renderer, grid), "\x1b[44m\x1b[H\x1b[2J");
}

// At first the terminal's pen is unknown, so the output starts with a reset. Clearing in the
// commonest background keeps the cells left to paint few.
TEST(TerminalRendererTest, WithBceTheFirstRenderClearsInTheBackgroundMostCellsShow) {
    struct Start {
        const char* what;
        std::uint8_t fill;
        bool cleared;  // the grid was cleared in `fill`, or only made in it
        const char* expected;
    };
    // In the second case five of the six cells are red, so the clear is red. Then a line feed and
    // a column move reach column 1 of row 1, where the one blue cell is painted.
    for (const Start start : {Start{"a grid just cleared: nothing to paint", 0x1E, true, "\x1b[0;44m\x1b[H\x1b[2J"},
                              Start{"a red grid with one blue cell: that cell", 0x4F, false,
                                    "\x1b[0;41m\x1b[H\x1b[2J\n\x1b[2G\x1b[93;44mx\x1b[H"}}) {
        ScreenGrid grid(3, 2, CellAttribute{start.fill});
        // Clearing sets the cells to the fill once more; the output has to depend on how they
        // look.
        if (start.cleared) grid.clear(CellAttribute{start.fill});
        else put(grid, 1, 1, 'x', 0x1E);
        TerminalRenderer renderer(describe_terminal("xterm-256color", false), GlyphSet::utf8, 3, 2);
        EXPECT_EQ(render(renderer, grid), start.expected) << start.what;
    }
}

// --- No byte of the grid ever reaches the terminal as a control ---

// Every byte value in random attributes, then rows of would-be sequences.
ScreenGrid every_byte_grid() {
    // Sixteen rows of sixteen hold the 256 byte values; the three rows below are for the
    // sequences.
    ScreenGrid grid(16, 19, CellAttribute{0x07});
    // The standard fixes this generator's output for a given seed, so the grid is the same in each
    // run.
    std::mt19937 random(5);
    // For example 0x9B goes to column 11 of row 9, since 155 = 9 * 16 + 11.
    for (int byte = 0; byte < 256; ++byte)
        put(grid, byte % 16, byte / 16, static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(random() & 0xFF));
    // Beside sequences that begin with ESC there are the one-byte C1 forms such as 0x9B, which
    // some terminals obey too. The literals are split because a hexadecimal escape takes in the
    // digits that follow it: "\x9b2J" would be read as one number too large for a char.
    const std::string attacks[] = {"\x1b[2J\x1b[31mX\x1b[H", "\x9b" "2J\x9b" "31m\x1b]0;t\a",
                                   "\x1b" "c\x1bP\x1b\\\x90\x9c\x0e"};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < static_cast<int>(attacks[row].size()) && column < 16; ++column)
            put(grid, column, 16 + row, static_cast<std::uint8_t>(attacks[row][column]), 0x07);
    return grid;
}

// The strict emulator records control bytes, bad UTF-8 and unknown sequences as errors, so an
// empty error list shows the bytes were not passed through raw. The empty type name runs the
// built-in description.
TEST(TerminalRendererSecurity, GridBytesReachTheTerminalOnlyAsGlyphs) {
    for (const char* type : {"xterm-256color", "xterm", "screen", "vt100", "linux", ""}) {
        SCOPED_TRACE(type);
        for (const GlyphSet glyphs : {GlyphSet::utf8, GlyphSet::ascii}) {
            const TerminalDescription description = describe_terminal(type, false);
            ScreenGrid grid = every_byte_grid();
            TerminalRenderer renderer(description, glyphs, grid.columns(), grid.rows());
            StrictTerminal strict(grid.columns(), grid.rows(), glyphs, strict_kind(description));
            const std::string out = render(renderer, grid);
            strict.feed(out);
            EXPECT_TRUE(strict.errors().empty()) << strict.errors().front();
            // Comparing the picture as well rules out a renderer that avoids errors by dropping
            // the awkward bytes.
            EXPECT_TRUE(shows_grid(strict, grid, glyphs, description.colours > 0));
            if (glyphs == GlyphSet::ascii) {
                // char may be signed, in which case bytes from 0x80 up are negative and would pass
                // the comparison without the cast.
                const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), ascii)) << "a byte above ASCII in the ascii glyph set";
            }
        }
    }
}

// --- Terminals without cursor addressing get the written bytes as a stream ---

TEST(TerminalRendererTest, WithoutCursorAddressingTheWrittenBytesAreSentInOrder) {
    TerminalDescription with_backspace = describe_terminal("dumb", false);
    // The dumb entry has no way to move left, which makes the renderer drop a backspace; giving it
    // one shows that the byte is then sent.
    with_backspace.cursor_left = "\b";
    struct Stream {
        const TerminalDescription description;
        GlyphSet glyphs;
        std::string written, expected;
    };
    // Without cursor_left "B\b!" comes out as "B!". In the byte strings NUL and 255 become blanks,
    // while ESC and 0x9B become glyphs, or question marks in the ASCII set. The length 5 is
    // spelled out because a string made from the literal alone would stop at the NUL.
    const Stream streams[] = {
        {describe_terminal("dumb", false), GlyphSet::utf8, "Hi\r\nA\aB\b!", "Hi\r\nA\aB!"},
        {describe_terminal("dumb", false), GlyphSet::utf8, std::string("\x1b\x9b\xff\x00\x01", 5), "←¢  ☺"},
        {describe_terminal("dumb", false), GlyphSet::ascii, std::string("\x1b\x9b\xff\x00\x01", 5), "??  ?"},
        {with_backspace, GlyphSet::utf8, "ab\bc", "ab\bc"},
    };
    for (const Stream& stream : streams) {
        ScreenGrid grid(10, 3, CellAttribute{0x1E});
        TerminalRenderer renderer(stream.description, stream.glyphs, 10, 3);
        // The grid is changed on purpose, with colours and then a clear, in ways that must not
        // appear: without cursor addressing the output comes from the written bytes alone.
        for (const char c : stream.written) put(grid, 0, 0, static_cast<std::uint8_t>(c), 0x4F);
        grid.clear(CellAttribute{0x70});
        const std::vector<std::uint8_t> written(stream.written.begin(), stream.written.end());
        EXPECT_EQ(render(renderer, grid, written), stream.expected);
        // A first row after the last row is how the grid says that nothing has changed.
        EXPECT_GT(grid.changes().first_row, grid.changes().last_row) << "changes are forgotten";
        // On an addressable terminal this would force a full redraw. A stream has no screen to
        // restore, so with nothing newly written the output stays empty.
        renderer.forget_terminal(8, 2);
        EXPECT_EQ(render(renderer, grid), "") << "no clear, no colours";
    }
}

}  // namespace
}  // namespace varnook
