#include "convert/formats/apng.h"

#include <algorithm>
#include <stdexcept>

#include "convert/formats/png.h"
#include "convert/picture/png_chunks.h"

namespace varnook {
namespace {

// The most milliseconds one frame holds: its delay numerator is 16 bits.
constexpr unsigned long long longest_frame_ms = 65535;

// Where in an fcTL chunk's data its delay numerator is.
constexpr std::size_t delay_offset = 20;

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
    const BitmapFont& font;
    PictureOptions options;
    Canvas shown;  // what the frames so far show, in `phase`
    BlinkPhase phase = BlinkPhase::shown;
    std::string& out;
    std::size_t animation_control = 0;  // where the acTL chunk starts
    std::size_t last_frame_control = 0;  // where the last written fcTL starts
    std::uint32_t frames = 0;
    std::uint32_t sequence = 0;
    unsigned long long delay_ms = 0;  // of the last written frame, not yet in its fcTL
    bool finished = false;
    PngDeflater deflater{};  // one stream for every frame

    PictureOptions in_phase(BlinkPhase blink) const {
        PictureOptions drawn = options;
        drawn.blink = blink;
        return drawn;
    }

    // The cells whose look differs from what is shown, as a pixel
    // rectangle; empty when none does.
    PixelRect changed(const Canvas& canvas, BlinkPhase next) const {
        int left = canvas.columns, top = canvas.rows, right = -1, bottom = -1;
        for (int row = 0; row < canvas.rows; ++row)
            for (int column = 0; column < canvas.columns; ++column) {
                const ScreenCell& cell = canvas.cell(column, row);
                const bool blinks = colours_of(cell.attribute, options.ice).blink;
                if (cell == shown.cell(column, row) && !(blinks && next != phase)) continue;
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        if (right < 0) return {};
        return cell_pixels(font, options, left, top, right - left + 1, bottom - top + 1);
    }

    // Writes a frame's fcTL and image data: `rect` of `canvas` in `blink`.
    void frame(const Canvas& canvas, BlinkPhase blink, PixelRect rect, unsigned long long delay) {
        std::string control;
        append_png_number(control, sequence++);
        append_png_number(control, static_cast<std::uint32_t>(rect.width));
        append_png_number(control, static_cast<std::uint32_t>(rect.height));
        append_png_number(control, static_cast<std::uint32_t>(rect.x));
        append_png_number(control, static_cast<std::uint32_t>(rect.y));
        control += delay_bytes(delay);
        control += delay_bytes(1000);  // the denominator: milliseconds
        control += '\0';               // dispose: none
        control += '\0';               // blend: source
        last_frame_control = out.size();
        append_png_chunk(out, "fcTL", control);
        const PictureOptions drawn = in_phase(blink);
        if (frames++ == 0) {
            PngImageData data(deflater, out, "IDAT");
            add_png_picture(data, canvas, font, drawn);
            data.finish();
        } else {
            PngImageData data(deflater, out, "fdAT", &sequence);
            PictureRows rows(canvas, font, drawn, rect);
            add_png_rows(data, rows, rect, png_bit_depth(drawn));
            data.finish();
        }
    }

    // Puts the last frame's delay into its fcTL; what one frame cannot
    // hold follows as frames of one pixel that redraw it as it is.
    void settle_delay() {
        const unsigned long long first = std::min(delay_ms, longest_frame_ms);
        rewrite_png_chunk(out, last_frame_control, delay_offset, delay_bytes(first));
        for (unsigned long long rest = delay_ms - first; rest > 0;) {
            const unsigned long long part = std::min(rest, longest_frame_ms);
            frame(shown, phase, PixelRect{0, 0, 1, 1}, part);
            rest -= part;
        }
        delay_ms = 0;
    }
};

ApngWriter::ApngWriter(const BitmapFont& font, const PictureOptions& options, int columns, int rows, std::string& out,
                       int plays)
    : state_(new State{font, options, Canvas{columns, rows, {}}, BlinkPhase::shown, out}) {
    const PictureSize size = picture_size(state_->shown, font, options);
    out.append(png_signature);
    append_png_head(out, size, options);
    state_->animation_control = out.size();
    std::string control;
    append_png_number(control, 0);  // frames, written at the end
    append_png_number(control, static_cast<std::uint32_t>(plays));  // 0: forever
    append_png_chunk(out, "acTL", control);
}

ApngWriter::~ApngWriter() = default;

void ApngWriter::add_frame(const Canvas& canvas, BlinkPhase phase, unsigned delay_ms) {
    State& state = *state_;
    if (state.finished) throw std::logic_error("a frame after the end of an APNG");
    if (canvas.columns != state.shown.columns || canvas.rows != state.shown.rows)
        throw std::invalid_argument("an APNG frame of another size");
    if (state.frames == 0) {
        const PictureSize size = picture_size(canvas, state.font, state.options);
        state.frame(canvas, phase, PixelRect{0, 0, size.width, size.height}, 0);
    } else {
        const PixelRect rect = state.changed(canvas, phase);
        if (rect.width == 0) {
            state.delay_ms += delay_ms;
            return;
        }
        state.settle_delay();
        state.frame(canvas, phase, rect, 0);
    }
    state.shown = canvas;
    state.phase = phase;
    state.delay_ms = delay_ms;
}

void ApngWriter::finish() {
    State& state = *state_;
    if (state.finished) return;
    if (state.frames == 0) throw std::logic_error("an APNG without frames");
    state.finished = true;
    state.settle_delay();
    std::string frames;
    append_png_number(frames, state.frames);
    rewrite_png_chunk(state.out, state.animation_control, 0, frames);
    append_png_chunk(state.out, "IEND", {});
}

void write_apng(const Canvas& canvas, const Look& look, OutputSink& sink) {
    const PictureOptions options = look.picture();
    if (!has_blinking_cells(canvas, options.ice)) {
        append_png(canvas, *look.font, options, sink.bytes());
        return;
    }
    const int cycles = look.loops.value_or(web_blink_cycles);
    ApngWriter writer(*look.font, options, canvas.columns, canvas.rows, sink.bytes(), cycles);
    if (cycles == 0) {
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms);
        writer.add_frame(canvas, BlinkPhase::hidden, blink_phase_ms);
    } else {
        // A finite animation rests on its last frame: each cycle's shown
        // phase is split around the hidden one, so that the last is shown.
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms / 2);
        writer.add_frame(canvas, BlinkPhase::hidden, blink_phase_ms);
        writer.add_frame(canvas, BlinkPhase::shown, blink_phase_ms - blink_phase_ms / 2);
    }
    writer.finish();
}

namespace {

// Each frame of a replay into the animation.
class ReplayFrames final : public FrameSink {
public:
    explicit ReplayFrames(ApngWriter& writer) : writer_(writer) {}
    void frame(const Canvas& screen, unsigned delay_ms) override {
        writer_.add_frame(screen, BlinkPhase::shown, delay_ms);
    }

private:
    ApngWriter& writer_;
};

}  // namespace

void write_apng_replay(const Look& look, int columns, int rows, const FrameRun& run, OutputSink& sink) {
    ApngWriter writer(*look.font, look.picture(), columns, rows, sink.bytes(), look.loops.value_or(1));
    ReplayFrames frames(writer);
    run(frames);
    writer.finish();
}

}  // namespace varnook
