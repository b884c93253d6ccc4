/*
 * Keeps one loaded bitmap font and hands it, with a canvas and options, to the writer of each
 * picture format, which puts its bytes into the caller's string. The font pointer is dereferenced
 * without a check, so ready() has to be true before a drawing method or width() is called. A
 * replay instead passes its screens through a small sink into an animated PNG writer.
 */
#include "convert/pictures.h"

#include "convert/apng_writer.h"
#include "convert/font.h"
#include "convert/png_writer.h"
#include "convert/svg_writer.h"
#include "convert/thumbnail.h"

namespace varnook {
namespace {

// Each frame of the replay into the animated PNG.
class ReplayFrames final : public ReplaySink {
public:
    explicit ReplayFrames(ApngWriter& writer) : writer_(writer) {}
    void frame(const Canvas& screen, unsigned delay_ms) override {
        writer_.add_frame(screen, BlinkPhase::shown, delay_ms);
    }

private:
    ApngWriter& writer_;
};

}  // namespace

PictureFont::PictureFont(const std::string& path) {
    std::optional<BitmapFont> font = path.empty() ? find_default_font(error_) : load_font(path, error_);
    if (font) font_ = std::make_unique<BitmapFont>(std::move(*font));
}

// Defined here, where BitmapFont is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
PictureFont::~PictureFont() = default;

int PictureFont::width() const { return font_->width; }

void PictureFont::png(const Canvas& canvas, const PictureOptions& options, std::string& out) const {
    write_png(canvas, *font_, options, out);
}

void PictureFont::apng(const Canvas& canvas, const PictureOptions& options, std::string& out) const {
    write_blinking_apng(canvas, *font_, options, out);
}

void PictureFont::svg(const Canvas& canvas, const PictureOptions& options, std::string_view title,
                      std::string& out) const {
    write_svg(canvas, *font_, options, title, out);
}

void PictureFont::thumbnail(const Canvas& canvas, const PictureOptions& options, int size, std::string& out) const {
    write_thumbnail(canvas, *font_, options, size, out);
}

void PictureFont::replay(ByteSource& source, const ReplayOptions& replay_options, const PictureOptions& options,
                         std::string& out) const {
    ApngWriter writer(*font_, options, replay_options.columns, replay_options.rows, out);
    ReplayFrames frames(writer);
    // The qualified name picks the free function, which the member of the same name would
    // otherwise hide.
    varnook::replay(source, replay_options, frames);
    writer.finish();
}

}  // namespace varnook
