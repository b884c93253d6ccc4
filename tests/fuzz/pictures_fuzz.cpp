// The picture outputs over fuzz bytes: a canvas drawn from a model run in a
// made-up font of any size and in any geometry, written as PNG, blinking
// APNG, thumbnail and SVG, and a replay of the run as an APNG. Every PNG is
// read back by an independent walk over its chunks: the signature, each
// chunk's CRC, IHDR's size against the picture's, acTL's frame count and
// the fcTL sequence, every frame inside the image, and every zlib stream
// inflated (by zlib) to exactly the bytes its rows take. The replay's delays
// add up to its model time rounded up to frames, and the hold.
//
// Input: font width - 4 and height - 4 (and its seed), columns - 1 (at most
// 31), rows - 1 (at most 15; 32 rows are kept),
// options, the thumbnail side - 1, the replay's frame time - 1, then the
// file. Options: bit 0 --ice, bit 1 --transparent, bit 2 the ninth column
// (8-pixel fonts), bit 3 the dos aspect, bits 4-5 the scale - 1 (at most 3),
// bits 6-7 the canvas (screen, page, all).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/canvas/pages.h"
#include "convert/canvas/replay.h"
#include "convert/canvas/source.h"
#include "convert/formats/apng.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/png.h"
#include "convert/formats/svg.h"
#include "convert/formats/thumbnail.h"
#include "convert/picture/raster.h"
#include "fuzz_input.h"

namespace varnook::fuzz {
namespace {

BitmapFont made_up_font(int width, int height, std::uint8_t seed) {
    BitmapFont font;
    font.width = width;
    font.height = height;
    font.row_bytes = (width + 7) / 8;
    font.bits.resize(static_cast<std::size_t>(256 * height * font.row_bytes));
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : font.bits) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return font;
}

std::uint32_t number_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The bytes a zlib stream inflates to, or fail.
std::size_t inflated_size(const std::string& stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) fail("inflateInit");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::size_t total = 0;
    unsigned char block[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = block;
        z.avail_out = sizeof block;
        result = inflate(&z, Z_NO_FLUSH);
        total += sizeof block - z.avail_out;
    }
    const bool ended = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ended) fail("png: image data that is no whole zlib stream");
    return total;
}

struct PngShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;  // 0 for a still image
};

// Walks a PNG's chunks and checks them; its size and frame count.
PngShape read_png(const std::string& png) {
    static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
    if (png.compare(0, 8, signature) != 0) fail("png: no signature");
    PngShape shape;
    int bit_depth = 0;
    int channels = 1;
    std::uint32_t sequence = 0;
    std::uint32_t controls = 0;
    std::uint32_t frame_width = 0, frame_height = 0;
    std::string stream;
    auto end_frame = [&] {
        if (stream.empty()) return;
        const std::size_t row = 1 + (static_cast<std::size_t>(frame_width) * bit_depth * channels + 7) / 8;
        if (inflated_size(stream) != row * frame_height) fail("png: image data of the wrong size");
        stream.clear();
    };
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        if (at + 12 > png.size()) fail("png: cut off");
        const std::uint32_t length = number_at(png, at);
        if (at + 12 + length > png.size()) fail("png: a chunk past the end");
        const std::string type = png.substr(at + 4, 4);
        const std::string_view data(png.data() + at + 8, length);
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        if (crc32_z(crc32_z(0, nullptr, 0), typed, 4 + length) != number_at(png, at + 8 + length))
            fail("png: a CRC that does not match");
        if (type == "IHDR") {
            shape.width = number_at(png, at + 8);
            shape.height = number_at(png, at + 12);
            bit_depth = static_cast<unsigned char>(data[8]);
            channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 1;
            frame_width = shape.width;
            frame_height = shape.height;
        } else if (type == "acTL") {
            shape.frames = number_at(png, at + 8);
        } else if (type == "fcTL") {
            end_frame();
            if (number_at(png, at + 8) != sequence++) fail("apng: fcTL out of sequence");
            frame_width = number_at(png, at + 12);
            frame_height = number_at(png, at + 16);
            const std::uint32_t x = number_at(png, at + 20), y = number_at(png, at + 24);
            if (frame_width == 0 || frame_height == 0 || x + frame_width > shape.width ||
                y + frame_height > shape.height)
                fail("apng: a frame outside the image");
            if (controls == 0 && (x != 0 || y != 0 || frame_width != shape.width || frame_height != shape.height))
                fail("apng: a first frame that is not the whole image");
            ++controls;
        } else if (type == "IDAT") {
            stream.append(data);
        } else if (type == "fdAT") {
            if (number_at(png, at + 8) != sequence++) fail("apng: fdAT out of sequence");
            stream.append(data.substr(4));
        } else if (type == "IEND") {
            end_frame();
            ended = true;
        }
        at += 12 + length;
        if (ended && at != png.size()) fail("png: bytes after IEND");
    }
    if (shape.frames != controls) fail("apng: acTL's count is not the frames'");
    return shape;
}

// The replay's frames passed on to the APNG's, their delays summed.
class CountingFrames final : public FrameSink {
public:
    explicit CountingFrames(FrameSink& frames) : frames_(frames) {}
    void frame(const Canvas& screen, unsigned delay_ms, const CellRect& changed) override {
        frames_.frame(screen, delay_ms, changed);
        total += delay_ms;
    }
    std::uint64_t total = 0;

private:
    FrameSink& frames_;
};

}  // namespace

void check_input(FuzzInput& input) {
    const int width = input.below(13) + 4;
    const int height = input.below(17) + 4;
    const BitmapFont font = made_up_font(width, height, input.byte());
    CanvasOptions canvas_options;
    canvas_options.columns = input.below(32) + 1;
    canvas_options.rows = input.below(16) + 1;
    canvas_options.max_rows = 32;
    const std::uint8_t choices = input.byte();
    Look look;
    look.font = &font;
    look.title = "title";
    look.ice = (choices & 1) != 0;
    look.transparent = (choices & 2) != 0;
    look.ninth_column = (choices & 4) != 0 && width == 8;
    look.aspect = (choices & 8) != 0 ? PixelAspect::dos : PixelAspect::square;
    look.scale = std::min((choices >> 4) & 3, 2) + 1;
    canvas_options.kind = static_cast<CanvasKind>(std::min(choices >> 6, 2));
    const int thumbnail_side = input.byte() + 1;
    look.thumbnail = {thumbnail_side, (choices & 1) != 0 ? 0.75 : 3.0, (choices & 2) != 0,
                      (choices & 4) != 0 ? 4 * thumbnail_side : 0};
    const PictureOptions options = look.picture();
    const unsigned frame_ms = input.byte() + 1u;
    const auto file = input.rest();

    ModelSource source(file.data(), file.size(), false);
    const Canvas canvas = std::move(draw_canvases(source, canvas_options).canvases.front());
    const PictureSize picture = picture_size(canvas, font, options);

    std::string out;
    OutputSink sink(out);
    write_png(canvas, look, sink);
    PngShape shape = read_png(out);
    if (shape.width != static_cast<std::uint32_t>(picture.width) || shape.height != static_cast<std::uint32_t>(picture.height) ||
        shape.frames != 0)
        fail("png: not the picture's size");

    out.clear();
    write_apng(canvas, look, sink);
    shape = read_png(out);
    // A blink that stops rests shown: shown, hidden, shown; one that loops
    // forever is two frames.
    const std::uint32_t blink_frames = look.loops.value_or(web_blink_cycles) == 0 ? 2u : 3u;
    if (shape.width != static_cast<std::uint32_t>(picture.width) ||
        shape.frames != (has_blinking_cells(canvas, options.ice) ? blink_frames : 0u))
        fail("apng: not the picture's size or its blink's frames");

    out.clear();
    write_thumbnail(canvas, look, sink);
    shape = read_png(out);
    const PictureSize expected = thumbnail_size(picture, look.thumbnail);
    if (shape.width != static_cast<std::uint32_t>(expected.width) ||
        shape.height != static_cast<std::uint32_t>(expected.height) || expected.width > thumbnail_side)
        fail("thumbnail: not the size of its shape");

    out.clear();
    write_svg(canvas, look, sink);
    if (out.find("<svg") == std::string::npos || out.find("<script") != std::string::npos) fail("svg: no svg");

    out.clear();
    ReplayOptions replay_options{canvas_options.columns, canvas_options.rows, frame_ms, 3000};
    std::uint64_t total = 0;
    ReplaySummary summary;
    write_apng_replay(look, replay_options.columns, replay_options.rows, [&](FrameSink& apng_frames) {
        ModelSource again(file.data(), file.size(), false);
        CountingFrames frames(apng_frames);
        summary = replay(again, replay_options, frames);
        total = frames.total;
        return true;
    }, sink);
    if (total != (summary.model_ms + frame_ms - 1) / frame_ms * frame_ms + 3000)
        fail("replay: the delays are not the model time in frames and the hold");
    shape = read_png(out);
    if (shape.frames < 1) fail("replay: no frame");
}

}  // namespace varnook::fuzz
