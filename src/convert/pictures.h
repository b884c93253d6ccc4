// The picture outputs (png, svg) of a canvas, drawn with a bitmap font.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "convert/canvas.h"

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

    void png(const Canvas& canvas, bool ice, std::string& out) const;
    void svg(const Canvas& canvas, bool ice, std::string_view title, std::string& out) const;

private:
    std::unique_ptr<BitmapFont> font_;
    std::string error_;
};

}  // namespace varnook
