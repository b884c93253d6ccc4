// Whole runs of the viewer over the in-memory display: the title, the pace,
// the ends of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <string_view>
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

// Hands out its bytes in reads of the sizes given, in turn, so that codes
// and runs fall across the ends of the input's blocks at every place.
class ChoppedSource final : public ByteSource {
public:
    ChoppedSource(std::string_view bytes, std::vector<std::size_t> sizes) : bytes_(bytes), sizes_(std::move(sizes)) {}
    int open_read_only(const std::string&, int& error) override {
        error = ENOENT;
        return -1;
    }
    long read(int, std::uint8_t* buffer, std::size_t size, int&) override {
        const std::size_t wanted = std::min(size, sizes_[reads_++ % sizes_.size()]);
        const std::size_t count = std::min(wanted, bytes_.size() - offset_);
        std::copy_n(bytes_.data() + offset_, count, buffer);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::string_view bytes_;
    std::vector<std::size_t> sizes_;
    std::size_t reads_ = 0;
    std::size_t offset_ = 0;
};

// Dense markup of every kind, the same for the same seed: colour codes in
// either case, with a byte before the closing '@' or not, clear and
// swallowed codes, codes that are echoed (a 26 among their bytes too), runs
// of glyphs and of the bytes that act, storms of line feeds.
std::string dense_markup(unsigned seed, std::size_t pieces) {
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    constexpr std::string_view hex = "0123456789abcdefABCDEF";
    // Bytes for the inside of a code; a 26 among them never ends the run.
    constexpr std::string_view any = "@@@0123456789aAfFgGlLsSxz \r\n\b\a\x1a\xdb";
    constexpr std::string_view no_lead = "0123456789aAfFgGlLsSxz \r\n\b\a\x1a\xdb";
    constexpr std::string_view shown = "ab \xb1\xdb\xdb\xdb\r\n\n\b\a";
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (random() % 8) {
            case 0: case 1: case 2:
                text += {'@', pick(hex), pick(hex)};
                if (random() % 4 == 0) text += pick(no_lead);
                text += '@';
                break;
            case 3:
                text += {'@', pick(hex), pick("lL")};
                text += random() % 3 == 0 ? "@" : random() % 2 == 0 ? "S@" : "s@";
                if (random() % 20 != 0) text.replace(text.size() - 2, 1, "x");  // a clear now and then only
                break;
            case 4:  // four bytes after the '@', the third no '@': echoed, or taken as a code
                text += {'@', pick(any), pick(any), pick(no_lead), pick(no_lead)};
                break;
            case 5:
                text += std::string(1 + random() % 30, '\n');
                break;
            default:
                for (std::size_t k = 1 + random() % 20; k > 0; --k) text += pick(shown);
                break;
        }
    }
    return text;
}

// A run whose display follows no single write takes the bytes between codes
// as one write, and holds the writes to apply them together: the screen, the
// cursor, the bytes shown, every history call and the time the pauses add up
// to must come out as when each byte is a write of its own, wherever the
// input's blocks end.
TEST(Viewer, WritesJoinedBetweenCodesLeaveWhatOneByteWritesLeave) {
    std::string crafted;
    for (int i = 0; i < 300; ++i) {
        crafted += "line " + std::to_string(i) + "\r\n";
        if (i % 7 == 0) crafted += "@1E@coloured @X@ not a code @0LS";  // a code that swallows
        if (i % 11 == 0) crafted += std::string(90, static_cast<char>(0xB1)) + "\b\b\a\n";
        if (i % 50 == 49) crafted += "@0LS@";
        if (i % 13 == 0) crafted += "ab@";  // an '@' right after a run
        if (i % 60 == 17) crafted += "@3E@" + std::string(20, '\n') + "x\r" + std::string(7, '\n');  // storms
    }
    crafted += "the end\x1a never shown";
    struct Case {
        std::string input;
        std::vector<std::size_t> reads;
        int columns;
        int rows;
    };
    const std::vector<std::size_t> whole_blocks{InputStream::buffer_size};
    const std::vector<std::size_t> chopped{128, 1, 3, 127, 64, 5, 2, 4, 126};
    const std::vector<Case> cases{
        {crafted, whole_blocks, 40, 6},
        {crafted, chopped, 40, 6},
        {dense_markup(1, 4000), whole_blocks, 40, 6},
        {dense_markup(2, 4000), chopped, 40, 6},
        {dense_markup(3, 4000), chopped, 1, 1},
        {dense_markup(4, 20000) + "@1", whole_blocks, 80, 25},  // a code cut short by the end
    };
    struct Seen {
        std::vector<ScreenCell> cells;
        CellPosition cursor;
        std::vector<std::uint8_t> written;
        std::vector<std::vector<ScreenCell>> history;
        int bells;
        std::uint64_t paused_ms;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input.size() << " bytes in " << c.reads.size()
                                          << " read sizes, " << c.columns << " x " << c.rows);
        const auto run = [&](bool each_write) {
            ChoppedSource source(c.input, c.reads);
            HistoryLog history;
            SummingPause pause;
            ModelRunOptions options;
            options.columns = c.columns;
            options.rows = c.rows;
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
        EXPECT_GT(each.paused_ms * 3, c.input.size()) << "most of the input was read";
        EXPECT_LT(joined_shows, each_shows / 4) << "the writes did join";
    }
}

}  // namespace
}  // namespace varnook::testing
