#include "convert/canvas/run_facts.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>

#include "viewer/model_run.h"

namespace varnook {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

// The control bytes: those below 32 and DEL. The console acts on four of
// them and shows the rest as glyphs; a terminal would act on every one.
constexpr bool control(std::uint8_t byte) { return byte < 32 || byte == 127; }

// The control bytes of up to 64 bytes from `bytes`, as bits (bit N for
// byte N).
std::uint64_t control_bits(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t bits = 0;
    std::size_t i = 0;
    // Eight bytes at a time where a word holds its bytes in memory order.
    // Each byte's flag is exact, in its top bit: a byte below 128 whose low
    // seven bits and 96 stay below it (below 32), or whose low seven bits
    // and 1 reach it (DEL); no sum carries into the next byte. A multiply
    // gathers the eight flags into one byte.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            const std::uint64_t low = word & ~highs;
            const std::uint64_t flags = ~word & (~(low + ones * 0x60) | (low + ones)) & highs;
            bits |= (((flags >> 7) * 0x0102040810204080ull) >> 56) << i;
        }
    }
    for (; i < size; ++i) bits |= std::uint64_t{control(bytes[i])} << i;
    return bits;
}

}  // namespace

FactsWatch::FactsWatch(ByteSource& source, Pause& pause, ScreenHistory* history, int columns, int rows,
                       RunFacts& facts)
    : source_(source), pause_(pause), history_(history), columns_(columns), rows_(rows), facts_(facts) {
    facts_ = RunFacts{};
}

void FactsWatch::watch(ModelRun& run) {
    run_ = &run;
    input_ = &run.frame.input;
    std::function<void(TextStream&)>& flush = run.frame.standard_output.routines.flush;
    flush = [this, passed_on = std::move(flush)](TextStream& stream) {
        note_output(stream.pending());
        passed_on(stream);
    };
}

void FactsWatch::note_output(std::span<const std::uint8_t> written) {
    if (written.empty() || written[0] != '@') return;
    if (facts_.stray_codes++ == 0) facts_.first_stray = static_cast<std::int64_t>(pause_offset_);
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
    // Four cells a word: the attribute is each cell's second byte, the top
    // byte of a 16-bit lane.
    constexpr std::uint64_t attribute_bytes = 0xFF00FF00FF00FF00ull;
    constexpr std::uint64_t blink_bits = 0x8000800080008000ull;
    constexpr std::uint64_t lane_ones = 0x0001000100010001ull;
    static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attribute) == 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
    // In locals, which the stores cannot alias. The attributes come in runs:
    // a cell's is noted only when it is not the one noted last, and cells in
    // that one are counted by it.
    std::uint64_t seen[4];
    static_assert(sizeof seen == sizeof facts_.attributes);
    std::memcpy(seen, facts_.attributes, sizeof seen);
    unsigned last = 256;  // the attribute noted last: none yet
    auto note = [&](unsigned value) {
        if (value == last) return;
        last = value;
        seen[value >> 6] |= std::uint64_t{1} << (value & 63);
    };
    if (count > 0) note(cells[0].attribute.value);
    std::uint64_t same = last * (lane_ones << 8);  // four cells in it, as a word
    long bit7 = 0;
    // Elsewhere the blink bits are moved to the bottom of each 16-bit lane
    // and added lane by lane (a row's cells, 256 at most, cannot fill a
    // lane), and summed at the end.
    std::uint64_t lanes = 0;
    auto note_word = [&](std::uint64_t word, std::size_t first) {
        lanes += (word & blink_bits) >> 15;
        if (((word ^ same) & attribute_bytes) == 0) return;
        for (std::size_t k = first; k < first + 4; ++k) note(cells[k].attribute.value);
        same = last * (lane_ones << 8);
    };
    std::size_t i = 0;
    auto word_at = [&](std::size_t first) {
        std::uint64_t word;
        std::memcpy(&word, bytes + 2 * first, sizeof word);
        return word;
    };
    // The words hold the attribute in each lane's top byte only where they
    // keep their bytes in memory order; elsewhere every cell is read alone.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 16 <= count; i += 16) {
            const std::uint64_t a = word_at(i), b = word_at(i + 4), c = word_at(i + 8), d = word_at(i + 12);
            if ((((a ^ same) | (b ^ same) | (c ^ same) | (d ^ same)) & attribute_bytes) == 0) {
                bit7 += static_cast<long>(last >> 7) * 16;
                continue;
            }
            note_word(a, i);
            note_word(b, i + 4);
            note_word(c, i + 8);
            note_word(d, i + 12);
        }
        for (; i + 4 <= count; i += 4) note_word(word_at(i), i);
        bit7 += static_cast<long>((lanes * lane_ones) >> 48);
    }
    for (; i < count; ++i) {
        bit7 += cells[i].attribute.value >> 7;
        note(cells[i].attribute.value);
    }
    std::memcpy(facts_.attributes, seen, sizeof seen);
    facts_.bit7_cells += bit7;
}

void FactsWatch::row_scrolled_off(const ScreenGrid& screen) {
    ++facts_.scrolls;
    note_row_cells(screen, 0);
    if (history_ != nullptr) history_->row_scrolled_off(screen);
}

void FactsWatch::blank_rows_scrolled_off(const ScreenGrid& screen, int count) {
    CellAttribute fill;
    screen.blank_row(0, fill);  // true: every row is blank
    facts_.scrolls += count;
    note_fill(fill, static_cast<long>(count) * screen.columns());
    if (history_ != nullptr) history_->blank_rows_scrolled_off(screen, count);
}

void FactsWatch::note_row_cells(const ScreenGrid& screen, int row) {
    CellAttribute fill;
    if (screen.blank_row(row, fill)) return note_fill(fill, screen.columns());
    note_cells(screen.row_cells(row), static_cast<std::size_t>(screen.columns()));
}

void FactsWatch::note_fill(CellAttribute fill, long count) {
    facts_.attributes[fill.value >> 6] |= std::uint64_t{1} << (fill.value & 63);
    facts_.bit7_cells += (fill.value >> 7) * count;
}

void FactsWatch::screen_cleared(const ScreenGrid& screen) {
    if (started_) {
        ++facts_.pages;
        for (int row = 0; row < screen.rows(); ++row) note_row_cells(screen, row);
    }
    started_ = true;
    if (history_ != nullptr) history_->screen_cleared(screen);
}

// Every write reaches the screen through a show, its bytes in order, the
// writes held since the last show as one. The grid may be ahead of them (a
// write too long for the hold is applied before the held ones are shown),
// so the cursor is followed here; it is the grid's after a clear, which
// shows nothing and comes with nothing held.
void FactsWatch::show(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    if (written.empty()) {
        column_ = grid.cursor.column;
        row_ = grid.cursor.row;
    } else {
        follow(grid, written);
    }
    note_row(row_);
}

// The bytes are followed from where the last show left the cursor, by the
// console's rules: between the bytes that act, a stretch of shown bytes
// takes one step, and rows only go down. Counted in locals, as the cells are.
void FactsWatch::follow(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    const std::uint8_t* const bytes = written.data();
    const std::size_t size = written.size();
    const auto width = static_cast<std::size_t>(grid.columns());
    const int last_row = grid.rows() - 1;
    int column = column_, row = row_;
    bool after_cr = after_cr_, bottom_right = false;
    long lone = 0, wraps = 0, raw = 0;
    std::uint64_t raw_set = 0;
    // `count` shown bytes from the cursor: each in the last column wraps,
    // and the one on the bottom row is shown in the bottom-right cell.
    auto shown = [&](std::size_t count) {
        if (count == 0) return;
        after_cr = false;
        const std::size_t reach = static_cast<std::size_t>(column) + count;
        if (reach < width) {  // the usual stretch, without a division
            column = static_cast<int>(reach);
            return;
        }
        column = static_cast<int>(reach % width);
        const auto steps = static_cast<long>(reach / width);
        if (steps == 0) return;
        wraps += steps;
        bottom_right = bottom_right || row + steps - 1 >= last_row;
        row = static_cast<int>(std::min<long>(row + steps, last_row));
    };
    std::size_t from = 0;  // the first byte not yet followed
    // The control bytes of each 64, in order: a stretch of shown bytes
    // ends at each one that acts.
    for (std::size_t block = 0; block < size; block += 64) {
        for (std::uint64_t bits = control_bits(bytes + block, std::min<std::size_t>(64, size - block)); bits != 0;
             bits &= bits - 1) {
            const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(bits));
            const std::uint8_t byte = bytes[at];
            if (!Console::acts(byte)) {
                ++raw;  // a glyph, shown with the bytes around it
                raw_set |= std::uint64_t{1} << (byte == 127 ? 32 : byte);
                continue;
            }
            shown(at - from);
            from = at + 1;
            if (byte == Console::line_feed_byte) {
                if (!after_cr) ++lone;
                row = std::min(row + 1, last_row);
            } else {
                column = Console::column_after_act(byte, static_cast<std::uint8_t>(column));
            }
            after_cr = byte == Console::carriage_return;
        }
    }
    shown(size - from);
    column_ = column;
    row_ = row;
    after_cr_ = after_cr;
    if (lone != 0 || wraps != 0 || raw != 0) {
        facts_.lone_line_feeds += lone;
        facts_.wraps += wraps;
        facts_.raw_controls += raw;
        facts_.raw_control_set |= raw_set;
        facts_.bottom_right = facts_.bottom_right || bottom_right;
    }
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
    for (int row = 0; row < screen.rows(); ++row) note_row_cells(screen, row);
    facts_.bytes_read = offset();
    // The run's own pause, told the whole time at once.
    for (std::uint64_t left = paused_ms_; left > 0;) {
        const unsigned part = static_cast<unsigned>(std::min<std::uint64_t>(left, 1u << 30));
        pause_.pause_ms(part);
        left -= part;
    }
}

}  // namespace varnook
