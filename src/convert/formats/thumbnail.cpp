#include "convert/formats/thumbnail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "console/palette.h"
#include "convert/picture/png_chunks.h"

namespace varnook {
namespace {

// Sums of one thumbnail pixel: its colour channels weighted by the opaque
// area that carries them, that area, and the area covered at all (less
// than a whole pixel at the right and bottom edges).
struct Sums {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    std::uint64_t opaque = 0;
    std::uint64_t covered = 0;
};

// The scale num / den, num <= den. Measured in units of 1 / den of a
// thumbnail pixel, a source pixel is `num` units and a thumbnail pixel `den`,
// so a source pixel covers at most two thumbnail pixels: `first` with
// `weight` units, and the next one with the rest.
struct Span {
    int first = 0;
    std::uint64_t weight = 0;
};

Span span_of(int source, long den, long num) {
    const long start = static_cast<long>(source) * num;
    const int first = static_cast<int>(start / den);
    const long end = std::min(start + num, static_cast<long>(first + 1) * den);
    return {first, static_cast<std::uint64_t>(end - start)};
}

// A box filter from `source_width` pixels across to `width`, at num / den,
// fed a source row at a time and writing each of `height` thumbnail rows
// once it is whole (the last one also when the source ends within it).
class BoxFilter {
public:
    BoxFilter(int source_width, int width, int height, long num, long den, bool alpha, PngImageData& data)
        : num_(num), den_(den), height_(height), alpha_(alpha), data_(data),
          columns_(static_cast<std::size_t>(source_width)), across_(static_cast<std::size_t>(width)),
          current_(across_.size()), row_(1 + (alpha ? 4 : 3) * across_.size(), 0) {
        for (int x = 0; x < source_width; ++x) columns_[static_cast<std::size_t>(x)] = span_of(x, den, num);
    }

    void add_row(const std::uint8_t* indices) {
        std::fill(across_.begin(), across_.end(), Sums{});
        const auto whole = static_cast<std::uint64_t>(num_);
        for (std::size_t x = 0; x < columns_.size(); ++x) {
            const Span span = columns_[x];
            add(across_, span.first, indices[x], span.weight);
            if (span.weight < whole) add(across_, span.first + 1, indices[x], whole - span.weight);
        }
        const Span span = span_of(source_row_++, den_, num_);
        blend(current_, across_, span.weight);
        if (span.weight < whole) {
            emit();
            blend(current_, across_, whole - span.weight);
        } else if (static_cast<long>(source_row_) * num_ == static_cast<long>(span.first + 1) * den_) {
            emit();
        }
    }

    // The source has ended: a row it covers in part is written too.
    void finish() {
        if (current_.front().covered > 0) emit();
    }

private:
    static void add(std::vector<Sums>& sums, int at, std::uint8_t index, std::uint64_t weight) {
        Sums& to = sums[static_cast<std::size_t>(at)];
        to.covered += weight;
        if (index >= pc_palette.size()) return;  // transparent: no colour, no opaque area
        const Rgb& colour = pc_palette[index];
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
            to[i].covered += from[i].covered * weight;
        }
    }

    static std::uint8_t rounded(std::uint64_t sum, std::uint64_t total) {
        return total == 0 ? 0 : static_cast<std::uint8_t>((2 * sum + total) / (2 * total));
    }

    // Writes the mean of each pixel, the colour over the opaque area that
    // carries it (so transparent pixels do not darken it) and the alpha
    // over the area covered, and clears the sums for the next row.
    void emit() {
        if (emitted_ < height_) {
            std::uint8_t* to = row_.data() + 1;
            for (const Sums& pixel : current_) {
                *to++ = rounded(pixel.red, pixel.opaque);
                *to++ = rounded(pixel.green, pixel.opaque);
                *to++ = rounded(pixel.blue, pixel.opaque);
                if (alpha_) *to++ = rounded(255 * pixel.opaque, pixel.covered);
            }
            data_.add(row_.data(), row_.size());
            ++emitted_;
        }
        std::fill(current_.begin(), current_.end(), Sums{});
    }

    long num_;
    long den_;
    int height_;
    bool alpha_;
    PngImageData& data_;
    std::vector<Span> columns_;
    std::vector<Sums> across_;   // the source row summed across into thumbnail columns
    std::vector<Sums> current_;  // the thumbnail row being summed
    std::vector<std::uint8_t> row_;
    int source_row_ = 0;
    int emitted_ = 0;
};

// A thumbnail's scale, num / den, and the source pixels it is made of.
struct Plan {
    long num = 1;
    long den = 1;
    PictureSize source;
    PictureSize thumbnail;
};

long divided_up(long a, long b) { return (a + b - 1) / b; }

Plan plan_of(PictureSize picture, const ThumbnailShape& shape) {
    Plan plan;
    const long width = std::clamp(shape.width, 1, most_thumbnail_size);
    if (shape.square) {
        const int side = std::min(picture.width, picture.height);
        plan.source = {side, side};
        plan.den = side;
        plan.num = std::min<long>(width, side);
        plan.thumbnail = {static_cast<int>(plan.num), static_cast<int>(plan.num)};
        return plan;
    }
    plan.den = std::max(shape.widest, picture.width);
    plan.num = std::min(width, plan.den);
    const long most_height = std::max(1L, std::lround(static_cast<double>(width) * shape.ratio));
    const long height = std::min(divided_up(static_cast<long>(picture.height) * plan.num, plan.den), most_height);
    plan.thumbnail = {static_cast<int>(std::max(1L, divided_up(static_cast<long>(picture.width) * plan.num, plan.den))),
                      static_cast<int>(std::max(1L, height))};
    plan.source = {picture.width,
                   static_cast<int>(std::min<long>(picture.height, divided_up(height * plan.den, plan.num)))};
    return plan;
}

}  // namespace

PictureSize thumbnail_size(PictureSize picture, const ThumbnailShape& shape) {
    return plan_of(picture, shape).thumbnail;
}

void append_thumbnail(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options,
                      const ThumbnailShape& shape, std::string& out) {
    const Plan plan = plan_of(picture_size(canvas, font, options), shape);
    const auto width = static_cast<std::uint32_t>(plan.thumbnail.width);
    const auto height = static_cast<std::uint32_t>(plan.thumbnail.height);
    out.append(png_signature);
    append_png_chunk(out, "IHDR", png_header(width, height, 8, options.transparent ? 6 : 2));
    {
        PngImageData data(out, "IDAT");
        BoxFilter filter(plan.source.width, plan.thumbnail.width, plan.thumbnail.height, plan.num, plan.den,
                         options.transparent, data);
        PictureRows rows(canvas, font, options, PixelRect{0, 0, plan.source.width, plan.source.height});
        for (int y = 0; y < plan.source.height; ++y) filter.add_row(rows.next());
        filter.finish();
        data.finish();
    }
    append_png_chunk(out, "IEND", {});
}

void write_thumbnail(const Canvas& canvas, const Look& look, OutputSink& sink) {
    append_thumbnail(canvas, *look.font, look.picture(), look.thumbnail, sink.bytes());
}

}  // namespace varnook
