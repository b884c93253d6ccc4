#include "convert/formats/thumbnail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "console/palette.h"
#include "convert/picture/png_chunks.h"

namespace varnook {
namespace {

// Sums of one thumbnail pixel: its colour channels weighted by the opaque
// area that carries them, and that area.
struct Sums {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    std::uint64_t opaque = 0;
};

// Where one source pixel's span falls among thumbnail pixels. Measured in
// units of 1 / (side x size) of the square's side, a source pixel is
// `size` units and a thumbnail pixel `side` units, so a source pixel covers
// at most two thumbnail pixels: `first` with `weight` units, and the next
// one with the rest.
struct Span {
    int first = 0;
    std::uint64_t weight = 0;
};

Span span_of(int source, int side, int size) {
    const long start = static_cast<long>(source) * size;
    const int first = static_cast<int>(start / side);
    const long end = std::min(start + size, static_cast<long>(first + 1) * side);
    return {first, static_cast<std::uint64_t>(end - start)};
}

// A box filter from a square of `side` pixel rows to one of `size`, fed a
// source row at a time and writing each thumbnail row once it is whole.
class BoxFilter {
public:
    BoxFilter(int side, int size, bool alpha, PngImageData& data)
        : side_(side), size_(size), alpha_(alpha), data_(data), columns_(static_cast<std::size_t>(side)),
          across_(static_cast<std::size_t>(size)), current_(across_.size()),
          row_(1 + (alpha ? 4 : 3) * across_.size(), 0) {
        for (int x = 0; x < side; ++x) columns_[static_cast<std::size_t>(x)] = span_of(x, side, size);
    }

    void add_row(const std::uint8_t* indices) {
        std::fill(across_.begin(), across_.end(), Sums{});
        for (std::size_t x = 0; x < columns_.size(); ++x) {
            const Span span = columns_[x];
            add(across_, span.first, indices[x], span.weight);
            if (span.weight < static_cast<std::uint64_t>(size_)) {
                add(across_, span.first + 1, indices[x], static_cast<std::uint64_t>(size_) - span.weight);
            }
        }
        const Span span = span_of(source_row_++, side_, size_);
        blend(current_, across_, span.weight);
        if (span.weight < static_cast<std::uint64_t>(size_)) {
            emit(current_);
            blend(current_, across_, static_cast<std::uint64_t>(size_) - span.weight);
        } else if (static_cast<long>(source_row_) * size_ == static_cast<long>(span.first + 1) * side_) {
            emit(current_);
        }
    }

private:
    static void add(std::vector<Sums>& sums, int at, std::uint8_t index, std::uint64_t weight) {
        if (index >= pc_palette.size()) return;  // transparent: no colour, no opaque area
        const Rgb& colour = pc_palette[index];
        Sums& to = sums[static_cast<std::size_t>(at)];
        to.red += weight * colour.red;
        to.green += weight * colour.green;
        to.blue += weight * colour.blue;
        to.opaque += weight;
    }

    static void blend(std::vector<Sums>& to, const std::vector<Sums>& from, std::uint64_t weight) {
        for (std::size_t i = 0; i < to.size(); ++i) {
            to[i].red += from[i].red * weight;
            to[i].green += from[i].green * weight;
            to[i].blue += from[i].blue * weight;
            to[i].opaque += from[i].opaque * weight;
        }
    }

    static std::uint8_t rounded(std::uint64_t sum, std::uint64_t total) {
        return total == 0 ? 0 : static_cast<std::uint8_t>((2 * sum + total) / (2 * total));
    }

    // Writes the mean of each pixel, the colour over the opaque area that
    // carries it (so transparent pixels do not darken it) and the alpha
    // over the whole, and clears the sums for the next row.
    void emit(std::vector<Sums>& sums) {
        const auto area = static_cast<std::uint64_t>(side_) * static_cast<std::uint64_t>(side_);
        std::uint8_t* to = row_.data() + 1;
        for (Sums& pixel : sums) {
            *to++ = rounded(pixel.red, pixel.opaque);
            *to++ = rounded(pixel.green, pixel.opaque);
            *to++ = rounded(pixel.blue, pixel.opaque);
            if (alpha_) *to++ = rounded(255 * pixel.opaque, area);
            pixel = Sums{};
        }
        data_.add(row_.data(), row_.size());
    }

    int side_;
    int size_;
    bool alpha_;
    PngImageData& data_;
    std::vector<Span> columns_;
    std::vector<Sums> across_;   // the source row summed across into thumbnail columns
    std::vector<Sums> current_;  // the thumbnail row being summed
    std::vector<std::uint8_t> row_;
    int source_row_ = 0;
};

}  // namespace

void append_thumbnail(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int size,
                      std::string& out) {
    const PictureSize picture = picture_size(canvas, font, options);
    const int side = std::min(picture.width, picture.height);
    const int thumbnail = std::clamp(std::min(size, most_thumbnail_size), 1, side);
    out.append(png_signature);
    append_png_chunk(out, "IHDR",
                     png_header(static_cast<std::uint32_t>(thumbnail), static_cast<std::uint32_t>(thumbnail), 8,
                                options.transparent ? 6 : 2));
    {
        PngImageData data(out, "IDAT");
        BoxFilter filter(side, thumbnail, options.transparent, data);
        PictureRows rows(canvas, font, options, PixelRect{0, 0, side, side});
        for (int y = 0; y < side; ++y) filter.add_row(rows.next());
        data.finish();
    }
    append_png_chunk(out, "IEND", {});
}

void write_thumbnail(const Canvas& canvas, const Look& look, OutputSink& sink) {
    append_thumbnail(canvas, *look.font, look.picture(), look.thumbnail_size, sink.bytes());
}

}  // namespace varnook
