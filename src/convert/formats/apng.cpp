/*
 * Writes animated PNGs in which each frame after the first covers only the rectangle that changed.
 * ApngWriter keeps the canvas last shown in its State, compares new frames with it, and holds back
 * a frame from add_frame until its full delay is known. Since the frame count stands before the
 * frames, it must be declared in advance, and a writer without a sink does the counting.
 * write_apng animates the blinking of one canvas with a count known beforehand; write_apng_replay
 * plays its run twice, to count and then to write.
 */
#include "convert/formats/apng.h"

#include <algorithm>
#include <stdexcept>

#include "convert/formats/png.h"
#include "convert/picture/png_chunks.h"

namespace varnook {
namespace {

// The most milliseconds one frame holds: its delay numerator is 16 bits.
constexpr unsigned long long longest_frame_ms = 65535;

// High byte first, as PNG stores numbers: 500 gives 01h F4h. Only the low 16 bits are kept, so
// callers pass at most 65535.
std::string delay_bytes(unsigned long long ms) {
    std::string bytes;
    bytes += static_cast<char>(ms >> 8);
    bytes += static_cast<char>(ms);
    return bytes;
}

}  // namespace

bool has_blinking_cells(const Canvas& canvas, bool ice) {
    return std::any_of(canvas.cells.begin(), canvas.cells.end(),
                       [ice](const ScreenCell& cell) { return colours_of(cell.attribute, ice).blink; });
}

struct ApngWriter::State {
    // `shown` starts with its size but no cells, so nothing may be compared with it until a first
    // frame has filled it.
    State(const BitmapFont& font, const PictureOptions& options, OutputSink* sink, std::uint32_t declared, int columns,
          int rows)
        : font(font), options(options), sink(sink), declared(declared), shown{columns, rows, {}} {}

    // Held by reference: the font must outlive the writer.
    const BitmapFont& font;
    PictureOptions options;
    OutputSink* sink;        // null: counting
    std::uint32_t declared;  // the frames acTL says
    Canvas shown;            // what the frames so far show, in `phase`
    BlinkPhase phase = BlinkPhase::shown;
    std::uint32_t frames = 0;
    // One series runs through the fcTL and fdAT chunks together, so it grows faster than `frames`.
    std::uint32_t sequence = 0;
    bool has_pending = false;  // `shown` is a frame not yet written: its delay may grow
    PixelRect pending_rect;
    unsigned long long pending_delay = 0;
    bool finished = false;
    std::unique_ptr<PngDeflater> deflater;  // one for every frame; none when counting

    PictureOptions in_phase(BlinkPhase blink) const {
        PictureOptions drawn = options;
        drawn.blink = blink;
        return drawn;
    }

    // The first frame must cover the whole picture, as there is nothing beneath it yet.
    PixelRect whole() const {
        const PictureSize size = picture_size(shown, font, options);
        return PixelRect{0, 0, size.width, size.height};
    }

    // The cells whose look differs from what is shown, as a pixel
    // rectangle; empty when none does.
    PixelRect changed(const Canvas& canvas, BlinkPhase next) const {
        // The edges start inside out, so the first changed cell sets all four. Changes at column
        // 2, row 1 and at column 5, row 3 give columns 2 to 5 and rows 1 to 3; `right` stays -1 if
        // nothing changed.
        int left = canvas.columns, top = canvas.rows, right = -1, bottom = -1;
        for (int row = 0; row < canvas.rows; ++row)
            for (int column = 0; column < canvas.columns; ++column) {
                const ScreenCell& cell = canvas.cell(column, row);
                const bool blinks = colours_of(cell.attribute, options.ice).blink;
                // A blinking cell looks different in the other phase even when its character and
                // attribute are the same.
                if (cell == shown.cell(column, row) && !(blinks && next != phase)) continue;
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        if (right < 0) return {};
        return cell_pixels(font, options, left, top, right - left + 1, bottom - top + 1);
    }

    // Writes one frame's fcTL and image data: `rect` of `canvas` in
    // `blink`, shown for `delay` (at most longest_frame_ms).
    void frame(const Canvas& canvas, BlinkPhase blink, PixelRect rect, unsigned long long delay) {
        // Counting takes the same path as writing up to here, so both arrive at the same number
        // without any drawing.
        if (sink == nullptr) {
            ++frames;
            return;
        }
        std::string& out = sink->bytes();
        std::string control;
        // The fields of fcTL have a fixed order, and its sequence number must be taken before
        // those of the frame's fdAT chunks.
        append_png_number(control, sequence++);
        append_png_number(control, static_cast<std::uint32_t>(rect.width));
        append_png_number(control, static_cast<std::uint32_t>(rect.height));
        append_png_number(control, static_cast<std::uint32_t>(rect.x));
        append_png_number(control, static_cast<std::uint32_t>(rect.y));
        control += delay_bytes(delay);
        control += delay_bytes(1000);  // the denominator: milliseconds
        control += '\0';               // dispose: none
        control += '\0';               // blend: source
        append_png_chunk(out, "fcTL", control);
        const PictureOptions drawn = in_phase(blink);
        // The first frame's data goes into plain IDAT, which has no sequence number and is also
        // what a viewer without APNG support shows.
        if (frames++ == 0) {
            PngImageData data(*deflater, out, "IDAT");
            add_png_picture(data, canvas, font, drawn);
            data.finish();
        } else {
            PngImageData data(*deflater, out, "fdAT", &sequence);
            const int cell = cell_width(font, drawn);
            // A rectangle of whole cells can be drawn by cell rows. With cells of 8 by 16, a
            // rectangle at 16, 32 of 24 by 16 pixels is row 2, columns 2 to 4. Others, such as the
            // one-pixel frames of `write`, go through PictureRows.
            if (draws_cell_rows(font, drawn) && rect.x % cell == 0 && rect.width % cell == 0 &&
                rect.y % font.height == 0 && rect.height % font.height == 0) {
                add_png_cell_rows(data, canvas, font, drawn, rect.y / font.height, rect.height / font.height,
                                  rect.x / cell, rect.width / cell);
            } else {
                PictureRows rows(canvas, font, drawn, rect);
                add_png_rows(data, rows, rect, png_bit_depth(drawn));
            }
            data.finish();
        }
    }

    // Writes a frame with its whole delay: what one frame cannot hold
    // follows as frames of one pixel that redraw it as it is. Then the
    // sink may pass it all on.
    void write(const Canvas& canvas, BlinkPhase blink, PixelRect rect, unsigned long long delay) {
        // A delay of 150000 ms becomes frames of 65535, 65535 and 18930 ms. A delay of 0 still
        // writes its one frame.
        const unsigned long long first = std::min(delay, longest_frame_ms);
        frame(canvas, blink, rect, first);
        for (unsigned long long rest = delay - first; rest > 0;) {
            const unsigned long long part = std::min(rest, longest_frame_ms);
            frame(canvas, blink, PixelRect{0, 0, 1, 1}, part);
            rest -= part;
        }
        if (sink != nullptr) sink->pass_on();
    }

    void write_pending() {
        if (!has_pending) return;
        // Drawn from `shown` and `phase`, so this must run before either is replaced by the next
        // frame's.
        write(shown, phase, pending_rect, pending_delay);
        has_pending = false;
    }

    void check_frame(const Canvas& canvas) const {
        if (finished) throw std::logic_error("a frame after the end of an APNG");
        // The picture's size is in the file's head already, and `changed` compares cells position
        // by position.
        if (canvas.columns != shown.columns || canvas.rows != shown.rows)
            throw std::invalid_argument("an APNG frame of another size");
    }
};

ApngWriter::ApngWriter(const BitmapFont& font, const PictureOptions& options, int columns, int rows,
                       std::uint32_t frames, OutputSink* sink, int plays, int level)
    : state_(std::make_unique<State>(font, options, sink, frames, columns, rows)) {
    // A counting writer has no deflater and writes no head.
    if (sink == nullptr) return;
    state_->deflater = std::make_unique<PngDeflater>(level);
    std::string& out = sink->bytes();
    out.append(png_signature);
    append_png_head(out, picture_size(state_->shown, font, options), options);
    std::string control;
    // acTL comes before the image data, so the count cannot be filled in later; `finish` checks it
    // against the frames written.
    append_png_number(control, frames);
    append_png_number(control, static_cast<std::uint32_t>(plays));  // 0: forever
    append_png_chunk(out, "acTL", control);
    sink->pass_on();
}

// Defined here because State must be a complete type where unique_ptr destroys it.
ApngWriter::~ApngWriter() = default;

void ApngWriter::add_frame(const Canvas& canvas, BlinkPhase phase, unsigned delay_ms) {
    State& state = *state_;
    state.check_frame(canvas);
    PixelRect rect;
    // A frame still held back is not in `frames`, so both are needed to tell that this is the
    // first.
    if (state.frames == 0 && !state.has_pending) {
        rect = state.whole();
    } else {
        rect = state.changed(canvas, phase);
        if (rect.width == 0) {
            // No new frame when nothing changed: three equal frames of 100 ms become one of 300
            // ms.
            state.pending_delay += delay_ms;
            return;
        }
        // The held frame's delay is final now that the picture changes. It is written before the
        // lines below overwrite what it is drawn from.
        state.write_pending();
    }
    state.shown = canvas;
    state.phase = phase;
    state.pending_rect = rect;
    state.pending_delay = delay_ms;
    state.has_pending = true;
}

void ApngWriter::add_changed_frame(const Canvas& canvas, const CellRect& changed, unsigned delay_ms) {
    State& state = *state_;
    state.check_frame(canvas);
    // The caller names the changed cells and no comparison is made, so a change outside the
    // rectangle would not reach the picture.
    if (changed.empty()) throw std::invalid_argument("an APNG frame that changes nothing");
    state.write_pending();
    // Tested after write_pending, which may itself have written the first frame. The first is
    // drawn whole, whatever rectangle was given.
    const PixelRect rect = state.frames == 0 ? state.whole()
                                             : cell_pixels(state.font, state.options, changed.column, changed.row,
                                                           changed.columns, changed.rows);
    // Written at once with its given delay, unlike a frame from add_frame, which waits for the
    // next change.
    state.write(canvas, BlinkPhase::shown, rect, delay_ms);
    state.shown.cells = canvas.cells;
    state.phase = BlinkPhase::shown;
}

void ApngWriter::finish() {
    State& state = *state_;
    // A second call does nothing, so IEND is written once.
    if (state.finished) return;
    state.write_pending();
    if (state.frames == 0) throw std::logic_error("an APNG without frames");
    state.finished = true;
    if (state.sink == nullptr) return;
    // The declared count is already in the output, so a difference can only be reported, not
    // mended.
    if (state.frames != state.declared) throw std::logic_error("an APNG of other frames than it was counted to have");
    append_png_chunk(state.sink->bytes(), "IEND", {});
    state.sink->pass_on();
}

// Leaves out a frame still held back; the number is final after `finish`.
std::uint32_t ApngWriter::frames() const { return state_->frames; }

void write_apng(const Canvas& canvas, const Look& look, OutputSink& sink) {
    const PictureOptions options = look.picture();
    // With nothing to animate, the output is an ordinary still PNG.
    if (!has_blinking_cells(canvas, options.ice)) {
        append_png(canvas, *look.font, options, sink.bytes());
        return;
    }
    // Each frame within what one frame holds: the hidden phase differs from
    // the shown one in every blinking cell.
    const int cycles = look.loops.value_or(web_blink_cycles);
    // Two frames for an endless animation, three for a finite one, matching the add_frame calls
    // below. `cycles` is also the number of plays, where 0 means forever.
    ApngWriter writer(*look.font, options, canvas.columns, canvas.rows, cycles == 0 ? 2 : 3, &sink, cycles);
    if (cycles == 0) {
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms);
        writer.add_frame(canvas, BlinkPhase::hidden, blink_phase_ms);
    } else {
        // A finite animation rests on its last frame: each cycle's shown
        // phase is split around the hidden one, so that the last is shown.
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms / 2);
        writer.add_frame(canvas, BlinkPhase::hidden, blink_phase_ms);
        // The remainder rather than a second half, so that an odd phase loses nothing: 267 ms
        // would be split into 133 and 134.
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms - blink_phase_ms / 2);
    }
    writer.finish();
}

namespace {

// Each frame of a replay into the animation.
class ReplayFrames final : public FrameSink {
public:
    explicit ReplayFrames(ApngWriter& writer) : writer_(writer) {}
    void frame(const Canvas& screen, unsigned delay_ms, const CellRect& changed) override {
        writer_.add_changed_frame(screen, changed, delay_ms);
    }

private:
    ApngWriter& writer_;
};

}  // namespace

// The run once to count the frames, and once to write them.
void write_apng_replay(const Look& look, int columns, int rows, const FrameRun& run, OutputSink& sink) {
    const PictureOptions options = look.picture();
    // The declared count of 0 does no harm here, as `finish` returns before comparing it when
    // there is no sink.
    ApngWriter counter(*look.font, options, columns, rows, 0, nullptr);
    ReplayFrames counted(counter);
    // A refused run returns before the real writer is made, so the sink is left untouched.
    if (!run(counted)) return;
    counter.finish();
    // The count includes the extra frames that long delays are split into, since the counter
    // splits them too. Without a loop setting the replay plays once.
    ApngWriter writer(*look.font, options, columns, rows, counter.frames(), &sink, look.loops.value_or(1),
                      PngDeflater::frame_level);
    ReplayFrames written(writer);
    // The second run must repeat the first: a refusal throws here, and another number of frames
    // throws in `finish`.
    if (!run(written)) throw std::logic_error("a replay refused when run again");
    writer.finish();
}

}  // namespace varnook
