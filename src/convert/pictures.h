// The picture outputs (png, apng, svg, thumbnails) of a canvas, and the
// replay, drawn with a bitmap font.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "convert/canvas.h"
#include "convert/picture.h"
#include "convert/replay.h"
#include "process/input_stream.h"

namespace varnook {

struct BitmapFont;

// A font loaded once for every picture of a run.
class PictureFont {
public:
    // Loads `path`, or the default font when it is empty; on failure
    // `ready()` is false and `error()` says what provides one.
    explicit PictureFont(const std::string& path);
    ~PictureFont();

    bool ready() const { return font_ != nullptr; }
    const std::string& error() const { return error_; }
    // The width of the font's glyphs, in pixels.
    int width() const;

    void png(const Canvas& canvas, const PictureOptions& options, std::string& out) const;
    // The canvas with its blinking cells blinking (a plain PNG when none blinks).
    void apng(const Canvas& canvas, const PictureOptions& options, std::string& out) const;
    void svg(const Canvas& canvas, const PictureOptions& options, std::string_view title, std::string& out) const;
    void thumbnail(const Canvas& canvas, const PictureOptions& options, int size, std::string& out) const;
    // The replay of the viewer's run over `source` as an animated PNG.
    void replay(ByteSource& source, const ReplayOptions& replay, const PictureOptions& options,
                std::string& out) const;

private:
    std::unique_ptr<BitmapFont> font_;
    std::string error_;
};

}  // namespace varnook
