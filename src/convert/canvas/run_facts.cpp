#include "convert/canvas/run_facts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "viewer/model_run.h"

namespace varnook {
namespace {

// The bytes the console acts on rather than shows; a terminal acts on them
// too, and on every other control byte, which the console shows as a glyph.
constexpr bool console_acts(std::uint8_t byte) { return byte == 7 || byte == 8 || byte == 10 || byte == 13; }

}  // namespace

FactsWatch::FactsWatch(ByteSource& source, Pause& pause, ScreenHistory* history, int columns, int rows,
                       RunFacts& facts)
    : source_(source), pause_(pause), history_(history), columns_(columns), rows_(rows), facts_(facts) {
    facts_ = RunFacts{};
}

void FactsWatch::watch(const ModelRun& run) {
    run_ = &run;
    input_ = &run.frame.input;
}

long FactsWatch::read(int handle, std::uint8_t* buffer, std::size_t size, int& error) {
    const long count = source_.read(handle, buffer, size, error);
    if (count > 0) given_ += static_cast<std::uint64_t>(count);
    return count;
}

std::uint64_t FactsWatch::offset() const {
    const InputStream& input = *input_;
    return given_ - static_cast<std::uint64_t>(input.filled - input.position);
}

void FactsWatch::pause_ms(unsigned milliseconds) {
    pause_offset_ = offset();
    paused_ms_ += milliseconds;
}

void FactsWatch::note_cells(const ScreenCell* cells, std::size_t count) {
    // Four cells a word: the attribute is each cell's second byte.
    constexpr std::uint64_t attribute_bytes = 0xFF00FF00FF00FF00ull;
    constexpr std::uint64_t blink_bits = 0x8000800080008000ull;
    static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attribute) == 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
    long bit7 = 0;
    std::uint64_t same = ~std::uint64_t{0};  // four cells of the attribute last noted
    std::size_t i = 0;
    auto note = [&](unsigned value) {
        facts_.attributes[value >> 6] |= std::uint64_t{1} << (value & 63);
        same = (value * 0x0100010001000100ull) & attribute_bytes;
    };
    for (; i + 4 <= count; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, bytes + 2 * i, sizeof word);
        // The four blink bits moved to the bottom of each 16-bit lane and summed.
        bit7 += static_cast<long>((((word & blink_bits) >> 15) * 0x0001000100010001ull) >> 48);
        if ((word & attribute_bytes) == same) continue;
        for (std::size_t k = 0; k < 4; ++k) note(cells[i + k].attribute.value);
    }
    for (; i < count; ++i) {
        bit7 += cells[i].attribute.value >> 7;
        note(cells[i].attribute.value);
    }
    facts_.bit7_cells += bit7;
}

void FactsWatch::row_scrolled_off(const ScreenGrid& screen) {
    CellAttribute fill;
    if (screen.blank_row(0, fill)) {
        note_blank_rows(fill, 1, screen.columns());  // its cells left unmade for the history
    } else {
        ++facts_.scrolls;
        note_cells(screen.row_cells(0), static_cast<std::size_t>(screen.columns()));
    }
    if (history_ != nullptr) history_->row_scrolled_off(screen);
}

void FactsWatch::blank_rows_scrolled_off(const ScreenGrid& screen, int count) {
    CellAttribute fill;
    screen.blank_row(0, fill);  // true: every row is blank
    note_blank_rows(fill, count, screen.columns());
    if (history_ != nullptr) history_->blank_rows_scrolled_off(screen, count);
}

void FactsWatch::note_blank_rows(CellAttribute fill, long count, int columns) {
    facts_.scrolls += count;
    facts_.attributes[fill.value >> 6] |= std::uint64_t{1} << (fill.value & 63);
    facts_.bit7_cells += (fill.value >> 7) * count * columns;
}

void FactsWatch::screen_cleared(const ScreenGrid& screen) {
    if (started_) {
        ++facts_.pages;
        for (int row = 0; row < screen.rows(); ++row)
            note_cells(screen.row_cells(row), static_cast<std::size_t>(screen.columns()));
    }
    started_ = true;
    if (history_ != nullptr) history_->screen_cleared(screen);
}

// Every write reaches the screen through a show, so the bytes shown are
// followed here from where the last show left the cursor, by the console's
// moves: a shown byte in the last column wraps at once. Counted in locals, as
// the cells are.
void FactsWatch::show(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    // The usual show: one byte that is shown, not in the last column (an
    // echo is one write of four bytes or more).
    if (written.size() == 1) {
        const std::uint8_t byte = written[0];
        if (byte >= 32 && byte != 127 && column_ < columns_ - 1) {
            after_cr_ = false;
            ++column_;
            return;
        }
        if (byte == 13) {
            after_cr_ = true;
            column_ = 0;
            return;
        }
        if (byte == 10) {
            if (!after_cr_) ++facts_.lone_line_feeds;
            after_cr_ = false;
            note_row(grid.cursor.row);
            return;
        }
    }
    if (!written.empty() && written[0] == '@') {
        // The copy loop hands every '@' to the interpreter, which writes one
        // back only when it shows what is no code.
        if (facts_.stray_codes++ == 0) facts_.first_stray = static_cast<std::int64_t>(pause_offset_);
    }
    const int last_column = columns_ - 1;
    const int last_row = rows_ - 1;
    int column = column_, row = row_;
    bool after_cr = after_cr_, bottom_right = false;
    long lone = 0, wraps = 0, raw = 0;
    std::uint64_t raw_set = 0;
    for (const std::uint8_t byte : written) {
        if (byte < 32 || byte == 127) {
            if (byte == 10 && !after_cr) ++lone;
            after_cr = byte == 13;
            if (console_acts(byte)) {
                if (byte == 13) column = 0;
                else if (byte == 8 && column > 0) --column;
                else if (byte == 10 && row < last_row) ++row;
                continue;
            }
            ++raw;
            raw_set |= std::uint64_t{1} << (byte == 127 ? 32 : byte);
        }
        after_cr = false;
        if (column < last_column) {
            ++column;
            continue;
        }
        bottom_right = bottom_right || row == last_row;
        ++wraps;
        column = 0;
        row = std::min(row + 1, last_row);
    }
    after_cr_ = after_cr;
    if (lone != 0 || wraps != 0 || raw != 0) {
        facts_.lone_line_feeds += lone;
        facts_.wraps += wraps;
        facts_.raw_controls += raw;
        facts_.raw_control_set |= raw_set;
        facts_.bottom_right = facts_.bottom_right || bottom_right;
    }
    column_ = grid.cursor.column;
    note_row(grid.cursor.row);
}

void FactsWatch::note_row(int row) {
    row_ = row;
    if (row > facts_.max_row) {
        facts_.max_row = row;
        if (facts_.pages == 1) facts_.first_page_max_row = row;
    }
}

void FactsWatch::finish() {
    const ScreenGrid& screen = run_->screen();
    for (int row = 0; row < screen.rows(); ++row)
        note_cells(screen.row_cells(row), static_cast<std::size_t>(screen.columns()));
    facts_.bytes_read = offset();
    // The run's own pause, told the whole time at once.
    for (std::uint64_t left = paused_ms_; left > 0;) {
        const unsigned part = static_cast<unsigned>(std::min<std::uint64_t>(left, 1u << 30));
        pause_.pause_ms(part);
        left -= part;
    }
}

}  // namespace varnook
