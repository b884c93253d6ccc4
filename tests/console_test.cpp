// The console's cell rules, wrap, scroll, clear and colour setters on the
// model screen, and its break key.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_rig.h"

namespace varnook::testing {
namespace {

// The span points into `text` and owns nothing, so the string must outlive its use; a temporary
// made from a literal lasts until the end of the call it is passed to. The length comes from
// size(), which keeps zero bytes inside the text.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One script: writes on a small screen, then the rows and the cursor.
struct CellCase {
    // Each string in `writes` is one write_bytes call, so a case can split its text to test what
    // carries over between writes. Rows beyond `expected_rows` must be empty, and the cursor is
    // given as column, then row.
    const char* name;
    int columns;
    int rows;
    std::vector<std::string> writes;
    std::vector<std::string> expected_rows;
    CellPosition cursor;
};

// A case's name stands for it in the test's name.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class CellRules : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellRules, LeaveTheCellsAndCursor) {
    const CellCase& c = GetParam();
    // The viewer is not run, so no title stands on the screen and the script starts at the
    // top-left cell.
    Rig rig({"varnook"}, c.columns, c.rows);
    for (const auto& write : c.writes) rig.console.write_bytes(bytes_of(write));
    for (int row = 0; row < c.rows; ++row) {
        const std::string expected = row < static_cast<int>(c.expected_rows.size()) ? c.expected_rows[row] : "";
        EXPECT_EQ(rig.row_text(row), expected) << "row " << row;
    }
    EXPECT_EQ(rig.cursor(), c.cursor);
}

// The wrap comes with the last column's byte, not with the byte after it: "abcd" on 4 columns
// leaves the cursor at (0, 1), so a line end that follows moves on to row 2 and row 1 stays empty.
// In "ab\n\ncd" on 2 rows the second line feed scrolls "ab" away and keeps column 2, which puts
// "cd" in columns 2 and 3 of the bottom row.
INSTANTIATE_TEST_SUITE_P(
    Console, CellRules,
    ::testing::Values(
        CellCase{"PlainText", 10, 3, {"abc"}, {"abc"}, {3, 0}},
        CellCase{"CarriageReturnKeepsRow", 10, 3, {"abc\rX"}, {"Xbc"}, {1, 0}},
        CellCase{"LineFeedKeepsColumn", 10, 3, {"ab\ncd"}, {"ab", "  cd"}, {4, 1}},
        CellCase{"BackspaceMovesWithoutErasing", 10, 3, {"abc\b\bX"}, {"aXc"}, {2, 0}},
        CellCase{"BackspaceStopsAtLeftColumn", 10, 3, {"\n\b\bX"}, {"", "X"}, {1, 1}},
        CellCase{"BellChangesNothing", 10, 3, {"a\ab"}, {"ab"}, {2, 0}},
        CellCase{"ControlBytesFillCells", 10, 3, {std::string("\0\t\x0c\x1a\x1b", 5)},
                 {std::string("\0\t\x0c\x1a\x1b", 5)}, {5, 0}},
        CellCase{"WrapAtOnceAfterLastColumn", 4, 3, {"abcd"}, {"abcd"}, {0, 1}},
        CellCase{"FullLineThenLineEndLeavesEmptyRow", 4, 3, {"abcd\r\nx"}, {"abcd", "", "x"}, {1, 2}},
        CellCase{"WrapGoesOn", 4, 3, {"abcdef"}, {"abcd", "ef"}, {2, 1}},
        CellCase{"LineFeedOnBottomRowScrolls", 5, 2, {"ab\n\ncd"}, {"", "  cd"}, {4, 1}},
        CellCase{"BottomRightScrollsAtOnce", 3, 2, {"abc", "def"}, {"def", ""}, {0, 1}},
        CellCase{"EachWriteGoesOnFromTheCursor", 10, 2, {"ab", "\b", "X"}, {"aX"}, {2, 0}},
        CellCase{"BytesOfAnyValueAreShown", 4, 2, {"\xff\x80\x7f"}, {"\xff\x80\x7f"}, {3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, ScrollFillsTheNewRowWithTheAttributeOfThatMoment) {
    Rig rig({"varnook"}, 4, 2);
    rig.console.write_bytes(bytes_of("\nab"));
    // Changed between the two writes, so that the new row's fill (0x17) can be told from the
    // attribute of the cells that move up (0x07).
    rig.console.set_background(1);
    rig.console.write_bytes(bytes_of("\n"));
    EXPECT_EQ(rig.row_text(0), "ab");
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(rig.cell(column, 1), (ScreenCell{' ', CellAttribute{0x17}})) << column;
    }
    // The scroll carries a cell's attribute along with its character, so "ab" keeps the colours it
    // was written in.
    EXPECT_EQ(rig.cell(0, 0).attribute, start_up_attribute);
}

TEST(Console, WrittenBytesTakeTheCurrentAttribute) {
    Rig rig({"varnook"}, 10, 2);
    rig.console.write_bytes(bytes_of("a"));
    rig.console.set_background(1);
    // Background 1 in the high half and foreground 14 in the low half make 0x1E; the "a" already
    // on the screen must not change.
    rig.console.set_foreground(14);
    rig.console.write_bytes(bytes_of("b"));
    EXPECT_EQ(rig.cell(0, 0).attribute, CellAttribute{0x07});
    EXPECT_EQ(rig.cell(1, 0).attribute, CellAttribute{0x1E});
}

TEST(Console, ClearWindowFillsWithCurrentAttributeAndHomesCursor) {
    Rig rig({"varnook"}, 5, 3);
    rig.console.write_bytes(bytes_of("abc\r\nde"));
    // The attribute goes from 0x07 to 0x47, and the clear must both fill with it and leave it
    // current.
    rig.console.set_background(4);
    rig.console.clear_window();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(rig.cell(column, row), (ScreenCell{' ', CellAttribute{0x47}}));
        }
    }
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 0}));
    EXPECT_EQ(rig.console.state.current_attribute, CellAttribute{0x47});
}

// `before` and `after` are whole attribute bytes, so a row of the table also shows which bits a
// setter must leave alone.
struct SetterCase {
    bool foreground;
    std::uint8_t colour;
    std::uint8_t before;
    std::uint8_t after;
};

TEST(Console, ColourSettersFollowTheirTable) {
    // A foreground above 15 turns blink on: 28 is 16 + 12, so 0x07 becomes 0x8C. One below 16
    // turns it off: 2 on 0x9F gives 0x12. A background gives its low three bits and leaves blink
    // as it was: 12 on 0x07 gives 0x47, and 4 on 0x9F gives 0xCF.
    const SetterCase cases[] = {
        {true, 14, 0x17, 0x1E},  {true, 143, 0x17, 0x9F}, {true, 28, 0x07, 0x8C},
        {true, 2, 0x9F, 0x12},   {false, 4, 0x9F, 0xCF},  {false, 12, 0x07, 0x47},
    };
    for (const auto& c : cases) {
        Rig rig({"varnook"}, 10, 2);
        rig.console.state.current_attribute = CellAttribute{c.before};
        if (c.foreground) rig.console.set_foreground(c.colour); else rig.console.set_background(c.colour);
        EXPECT_EQ(rig.console.state.current_attribute.value, c.after)
            << (c.foreground ? "set_foreground(" : "set_background(") << int(c.colour) << ") on " << int(c.before);
    }
}

TEST(Console, StartUpTakesTheDisplaySizeOrFallsBack) {
    struct Size { int columns, rows, expect_columns, expect_rows; };
    // A zero in either dimension makes both fall back, so 40 x 0 becomes 80 x 25 and not 40 x 25.
    // Larger sizes stop at 256, whose last column and row, 255, still fit the byte-sized
    // coordinates of `screen_max`.
    for (const Size s : {Size{132, 50, 132, 50}, Size{0, 0, 80, 25}, Size{40, 0, 80, 25}, Size{300, 400, 256, 256}}) {
        Rig rig({"varnook"}, s.columns, s.rows);
        EXPECT_EQ(rig.console.grid().columns(), s.expect_columns);
        EXPECT_EQ(rig.console.grid().rows(), s.expect_rows);
        EXPECT_EQ(rig.console.state.screen_max,
                  (CellPosition{std::uint8_t(s.expect_columns - 1), std::uint8_t(s.expect_rows - 1)}));
    }
}

TEST(Console, StartUpWritesNothing) {
    Rig rig;
    EXPECT_EQ(rig.display.shows, 0);
    EXPECT_EQ(rig.console.state.current_attribute, start_up_attribute);
    EXPECT_EQ(rig.console.state.break_enabled, 1);
}

// A bell is counted by the display while the cursor stays put, so two in one write must give two
// bells and an untouched row.
TEST(Console, BellReachesTheDisplayAndNoCell) {
    Rig rig({"varnook"}, 10, 2);
    rig.console.write_bytes(bytes_of("\a\a"));
    EXPECT_EQ(rig.display.bells, 2);
    EXPECT_EQ(rig.row_text(0), "");
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 0}));
}

// What the grid's change record held at each show.
class ChangeRecorder final : public Display {
public:
    int columns() const override { return 10; }
    int rows() const override { return 3; }
    void show(const ScreenGrid& grid, std::span<const std::uint8_t>) override {
        // Copied during the call, because the console empties the record once the show is over.
        // The column range is taken for row 0 alone, the row the test writes to.
        seen.push_back(Seen{grid.changes().cleared, grid.changes().scrolled, grid.changes().first_row,
                            grid.changes().last_row, grid.changed_columns(0).first, grid.changed_columns(0).last});
    }
    struct Seen {
        bool cleared;
        int scrolled, first_row, last_row, first_column, last_column;
        // Lets the test compare the whole list of shows in one EXPECT_EQ.
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::vector<Seen> seen;
};

TEST(Console, EachShowSeesTheChangesSinceTheShowBefore) {
    ChangeRecorder display;
    RecordingPause pause;
    // Built without a rig so that the recorder is its display; the exit routine does nothing, as
    // the test causes no exit.
    Console console(display, pause, [](std::uint16_t) {});
    console.start_console();
    console.clear_window();
    console.write_bytes(bytes_of("ab"));
    console.write_bytes(bytes_of("c"));
    const std::vector<ChangeRecorder::Seen> expected = {
        {true, 0, 0, 2, 0, 9},   // the clear: every row
        {false, 0, 0, 0, 0, 1},  // "ab" alone
        {false, 0, 0, 0, 2, 2},  // "c" alone
    };
    EXPECT_EQ(display.seen, expected);
    // A first row greater than the last is how the record says that no row has changed.
    EXPECT_GT(console.grid().changes().first_row, console.grid().changes().last_row) << "forgotten after the show";
}

TEST(BreakKey, IsActedOnAtTheEndOfTheNextWriteWithOneBreakLine) {
    Rig rig({"varnook"}, 10, 3);
    rig.console.write_bytes(bytes_of("ab"));
    // The key press just leaves a mark: the row still reads "ab" after it, and the next write does
    // the rest.
    rig.console.on_break_key();
    rig.console.on_break_key();  // several breaks, one break line
    EXPECT_EQ(rig.row_text(0), "ab");
    // The exit throws out of write_bytes, so the call has to run inside exit_code_of, which turns
    // the exception back into its code.
    const int code = rig.exit_code_of([&] { rig.console.write_bytes(bytes_of("c")); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(rig.row_text(0), "abc^C");
    // The break line ends with a line end of its own, which leaves the cursor at the start of the
    // next row.
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 1}));
    EXPECT_EQ(rig.display.discards, 1);
    EXPECT_EQ(rig.display.releases, 1);
}

TEST(BreakKey, BreakLineScrollsOnTheBottomRowInTheCurrentAttribute) {
    Rig rig({"varnook"}, 10, 2);
    rig.console.write_bytes(bytes_of("a\r\nb"));
    rig.console.set_background(2);
    rig.console.on_break_key();
    // A write of no bytes is enough, since the mark is looked at when a write ends, whatever it
    // held.
    EXPECT_EQ(rig.exit_code_of([&] { rig.console.write_bytes(bytes_of("")); }), 255);
    // "b" stood on the bottom row, so the line end after "^C" scrolls it up to row 0. The '^' and
    // the new row both take 0x27, the attribute current at the break.
    EXPECT_EQ(rig.row_text(0), "b^C");
    EXPECT_EQ(rig.cell(1, 0).attribute, CellAttribute{0x27});
    EXPECT_EQ(rig.cell(0, 1).attribute, CellAttribute{0x27});
    EXPECT_EQ(rig.cursor(), (CellPosition{0, 1}));
}

TEST(BreakKey, ADisabledBreakKeyMarksNothing) {
    Rig rig;
    rig.console.state.break_enabled = 0;
    rig.console.on_break_key();
    // The setting is looked at when the key is pressed, so a disabled key leaves no mark for a
    // later write to find.
    EXPECT_EQ(rig.console.state.break_pressed, 0);
}

TEST(BreakKey, IsFoundByTheExitsCloseOfStandardOutput) {
    Rig rig({"varnook"}, 10, 3);
    rig.frame.standard_output.write('x');
    rig.console.on_break_key();
    // No write follows the key press; closing the stream gives the display back, and the break is
    // found there. Its 255 takes the place of the 0 asked for, and the display is still released
    // just once.
    EXPECT_EQ(rig.exit_code_of([&] { rig.frame.exit_program(0); }), 255);
    EXPECT_EQ(rig.row_text(0), "x^C");
    EXPECT_EQ(rig.frame.exit_code, 255);
    EXPECT_FALSE(rig.frame.standard_output.is_open);
    EXPECT_EQ(rig.display.releases, 1);
}

// A clear and a scroll only note rows as blank; every later read and write
// must find them blank in the right fill. Random operations on a grid are
// checked against a plain array that is filled at once.
TEST(ScreenGrid, RowsBlankedLaterReadAsFilledAtOnce) {
    // A small grid makes the operations meet on the same rows often.
    constexpr int columns = 7, rows = 4;
    ScreenGrid grid(columns, rows, CellAttribute{0x07});
    std::vector<ScreenCell> plain(columns * rows, ScreenCell{' ', CellAttribute{0x07}});
    // A fixed seed gives the same operations on each run, so the step number printed by a failure
    // is enough to find it again.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        // The low eight bits are dropped because they repeat after short periods in a generator of
        // this kind. `range` must not be 0.
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 4000; ++step) {
        const auto attribute = CellAttribute{static_cast<std::uint8_t>(next(256))};
        const int row = static_cast<int>(next(rows));
        switch (next(7)) {
        case 0:
            grid.clear(attribute);
            std::fill(plain.begin(), plain.end(), ScreenCell{' ', attribute});
            break;
        case 1:
            grid.scroll_up(attribute);
            // The rows overlap, which a forward move allows because the destination starts before
            // the source.
            std::move(plain.begin() + columns, plain.end(), plain.begin());
            std::fill(plain.end() - columns, plain.end(), ScreenCell{' ', attribute});
            break;
        case 2: {
            const int column = static_cast<int>(next(columns));
            const auto character = static_cast<std::uint8_t>('a' + next(26));
            grid.store_cell(column, row, ScreenCell{character, attribute});
            plain[row * columns + column] = ScreenCell{character, attribute};
            break;
        }
        case 3: {
            const int column = static_cast<int>(next(columns));
            const std::uint8_t text[] = {'p', 'q', 'r', 's', 't', 'u', 'v'};
            // The run stays inside its row: from column 5 of 7 it is one or two cells long, and
            // from column 0 at most the seven bytes of `text`.
            const int count = 1 + static_cast<int>(next(static_cast<std::uint32_t>(columns - column)));
            grid.store_run(column, row, text, count, attribute);
            for (int i = 0; i < count; ++i) plain[row * columns + column + i] = ScreenCell{text[i], attribute};
            break;
        }
        case 4: {
            // With 4 rows the count runs from 1 to 12. Scrolling by 4 or more must leave the whole
            // grid blank in `attribute`, as the plain array shows by moving one row at a time.
            const int count = 1 + static_cast<int>(next(3 * rows));  // often more than the rows
            grid.scroll_up(attribute, count);
            for (int i = 0; i < count; ++i) {
                std::move(plain.begin() + columns, plain.end(), plain.begin());
                std::fill(plain.end() - columns, plain.end(), ScreenCell{' ', attribute});
            }
            break;
        }
        case 5: {  // a run stored up to a byte it stops at, which may be the first past it
            const int column = static_cast<int>(next(columns));
            const std::uint8_t text[] = {'p', 'q', 'r', 's', 't', 'u', 'v'};
            const int most = 1 + static_cast<int>(next(static_cast<std::uint32_t>(std::min(columns - column, 7))));
            // The text is 'p' to 'v' in order, so the stop byte's place in it is stop - 'p'. When
            // that is `most` or more, the run ends at its length limit and not at the stop byte.
            const auto stop = static_cast<std::uint8_t>('p' + next(7));
            CellAttribute attributes[7];  // each byte's own
            for (CellAttribute& each : attributes) each = CellAttribute{static_cast<std::uint8_t>(next(256))};
            const int count = grid.store_until(column, row, text, most, attributes,
                                               [stop](std::uint8_t byte) { return byte == stop; });
            // The plain array takes as many cells as store_until says it stored, each with its own
            // attribute.
            for (int i = 0; i < count; ++i) plain[row * columns + column + i] = ScreenCell{text[i], attributes[i]};
            break;
        }
        default:
            // Forgetting the changes must leave the cells as they are, so the plain array is not
            // touched.
            grid.forget_changes();
        }
        // What blank_row and blank_since_clear say must be so; they read no
        // cell, so look at them first.
        CellAttribute cleared;
        // `cleared` is looked at just when the call returns true. The step is printed so that a
        // failure can be traced to its operation.
        if (grid.blank_since_clear(cleared)) {
            for (const ScreenCell& cell : plain) ASSERT_EQ(cell, (ScreenCell{' ', cleared})) << step;
        }
        for (int r = 0; r < rows; ++r) {
            CellAttribute fill;
            // A false answer claims nothing about the row, which may still hold blanks, so there
            // is nothing to check.
            if (!grid.blank_row(r, fill)) continue;
            for (int c = 0; c < columns; ++c) ASSERT_EQ(plain[r * columns + c], (ScreenCell{' ', fill})) << step;
        }
        // Reading the cells on about one step in three lets several operations follow one another
        // with no full read between them, so that noted blanks meet later clears, scrolls and
        // stores.
        if (next(3) == 0) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) ASSERT_EQ(grid.cell(c, r), plain[r * columns + c]) << step;
        }
    }
}

TEST(ScreenGrid, BlankRowIsKnownAfterAClearOrScrollUntilAStore) {
    ScreenGrid grid(4, 3, CellAttribute{0x07});
    CellAttribute fill;
    grid.clear(CellAttribute{0x17});
    EXPECT_TRUE(grid.blank_row(1, fill));
    EXPECT_EQ(fill, CellAttribute{0x17});
    EXPECT_EQ(grid.row_cells(1)[3], (ScreenCell{' ', CellAttribute{0x17}}));
    EXPECT_TRUE(grid.blank_row(1, fill)) << "reading the cells keeps the row known as blank";
    // The cell stored equals the one already there, so the row still looks blank; the grid gives
    // up its note without comparing.
    grid.store_cell(0, 1, ScreenCell{' ', CellAttribute{0x17}});
    EXPECT_FALSE(grid.blank_row(1, fill)) << "any store makes it unknown";
    grid.scroll_up(CellAttribute{0x40});
    // The scroll moved the old row 1, which had the store, up to row 0, and its unknown state
    // moved with it.
    EXPECT_FALSE(grid.blank_row(0, fill));
    EXPECT_TRUE(grid.blank_row(2, fill));
    EXPECT_EQ(fill, CellAttribute{0x40});
    // The scrolled-in row counts as changed over its full width, columns 0 to 3, though no cell of
    // it was stored.
    EXPECT_EQ(grid.changed_columns(2).first, 0);
    EXPECT_EQ(grid.changed_columns(2).last, 3);
}

}  // namespace
}  // namespace varnook::testing
