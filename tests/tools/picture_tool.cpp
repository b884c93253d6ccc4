// varnook_picture_tool: writes a canvas as PNG, SVG, blinking APNG or
// thumbnail, or canvases as the frames of an APNG, for the tests that read
// the pictures back with decoders and renderers of their own.
//
//   varnook_picture_tool [PICTURE OPTIONS] FORMAT OUT --canvas FILE
//   varnook_picture_tool [PICTURE OPTIONS] FORMAT OUT --run COLUMNS ROWS FILE
//   varnook_picture_tool [PICTURE OPTIONS] apng-frames OUT FRAME...
//
// FORMAT: png, svg, apng (the blinking cells shown and hidden in turn) or
// thumbnail. A FRAME is DELAY:FILE or DELAY:hidden:FILE, a canvas file
// shown for DELAY milliseconds, its blinking cells hidden or not.
// PICTURE OPTIONS: --font FILE, --title TEXT, --thumbnail-size N, and the
// picture's own options --ice, --transparent, --ninth-column, --aspect-dos,
// --scale N, --hidden (blinking cells in their hidden phase).
//
// --canvas reads a canvas as varnook_model_screen prints a screen (a first
// line whose first two numbers are COLUMNS and ROWS, then one line a row of
// BYTE:ATTRIBUTE hex pairs), from FILE or, for "-", standard input.
// --run runs the viewer without its title line on FILE over a model screen
// of COLUMNS x ROWS and draws the screen it leaves.
// Without --font the VGA font is looked for in the console-font folders.
// OUT "-" is standard output.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/formats/apng.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/png.h"
#include "convert/formats/svg.h"
#include "convert/formats/thumbnail.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"
#include "process/escaped_name.h"
#include "process/input_stream.h"
#include "viewer/model_run.h"

namespace {

using namespace varnook;

[[noreturn]] void usage() {
    std::fputs("usage: varnook_picture_tool [--font FILE] [--title TEXT] [--thumbnail-size N] [--ice] [--transparent]\n"
               "       [--thumbnail-ratio R [--thumbnail-widest N]] [--ninth-column] [--aspect-dos] [--scale N] [--hidden]\n"
               "       png|svg|apng|thumbnail OUT (--canvas FILE | --run COLUMNS ROWS FILE)\n"
               "   or: varnook_picture_tool [OPTIONS] apng-frames OUT DELAY:[hidden:]FILE...\n",
               stderr);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "varnook_picture_tool: %s\n", message.c_str());
    std::exit(1);
}

unsigned long number(const std::string& text, unsigned long most) {
    std::size_t end = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &end);
    } catch (const std::exception&) {
        usage();
    }
    if (end != text.size() || text[0] == '-' || value > most) usage();
    return value;
}

int number(const std::string& text) {
    const auto value = static_cast<int>(number(text, 256));
    if (value < 1) usage();
    return value;
}

Canvas read_canvas(std::istream& in) {
    Canvas canvas;
    std::string first;
    if (!std::getline(in, first)) fail("no canvas");
    std::istringstream size(first);
    if (!(size >> canvas.columns >> canvas.rows) || canvas.columns < 0 || canvas.rows < 0) fail("bad canvas size");
    canvas.cells.reserve(static_cast<std::size_t>(canvas.columns) * static_cast<std::size_t>(canvas.rows));
    for (int row = 0; row < canvas.rows; ++row) {
        for (int column = 0; column < canvas.columns; ++column) {
            std::string pair;
            unsigned character = 0;
            unsigned attribute = 0;
            if (!(in >> pair) || std::sscanf(pair.c_str(), "%2x:%2x", &character, &attribute) != 2)
                fail("bad canvas cell");
            canvas.cells.push_back(
                ScreenCell{static_cast<std::uint8_t>(character), CellAttribute{static_cast<std::uint8_t>(attribute)}});
        }
    }
    return canvas;
}

Canvas run_canvas(int columns, int rows, const std::string& file) {
    PosixByteSource source;
    ModelRun run(source, {"varnook", file}, ModelRunOptions{columns, rows, TitleLine::left_out});
    run.run();
    const ScreenGrid& screen = run.screen();
    Canvas canvas{screen.columns(), screen.rows(), {}};
    for (int row = 0; row < canvas.rows; ++row)
        for (int column = 0; column < canvas.columns; ++column) canvas.cells.push_back(screen.cell(column, row));
    return canvas;
}

Canvas canvas_file(const std::string& path) {
    if (path == "-") return read_canvas(std::cin);
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    return read_canvas(in);
}

struct Frame {
    Canvas canvas;
    BlinkPhase phase;
    unsigned delay;
};

// The frames DELAY:[hidden:]FILE as one APNG, counted first.
void write_frames(const std::vector<std::string>& arguments, const BitmapFont& font, const PictureOptions& options,
                  std::string& out) {
    std::vector<Frame> frames;
    for (const std::string& frame : arguments) {
        const std::size_t colon = frame.find(':');
        if (colon == std::string::npos || colon == 0) usage();
        const auto delay = static_cast<unsigned>(number(frame.substr(0, colon), 0xFFFFFFFFul));
        std::string file = frame.substr(colon + 1);
        BlinkPhase phase = BlinkPhase::shown;
        if (file.rfind("hidden:", 0) == 0) {
            phase = BlinkPhase::hidden;
            file.erase(0, 7);
        }
        frames.push_back({canvas_file(file), phase, delay});
    }
    if (frames.empty()) usage();
    const auto write = [&](ApngWriter& writer) {
        for (const Frame& frame : frames) writer.add_frame(frame.canvas, frame.phase, frame.delay);
        writer.finish();
    };
    const Canvas& first = frames.front().canvas;
    ApngWriter counter(font, options, first.columns, first.rows, 0, nullptr);
    write(counter);
    OutputSink sink(out);
    ApngWriter writer(font, options, first.columns, first.rows, counter.frames(), &sink);
    write(writer);
}

}  // namespace

int main(int argc, char** argv) {
    std::string font_file;
    std::string title;
    ThumbnailShape thumbnail{256, default_thumbnail_ratio, true, 0};  // the square unless --thumbnail-ratio says
    PictureOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--font" && i + 1 < argc) font_file = argv[++i];
        else if (argument == "--title" && i + 1 < argc) title = argv[++i];
        else if (argument == "--thumbnail-size" && i + 1 < argc)
            thumbnail.width = static_cast<int>(number(argv[++i], most_thumbnail_size));
        else if (argument == "--thumbnail-ratio" && i + 1 < argc)
            thumbnail.ratio = std::stod(argv[++i]), thumbnail.square = false;
        else if (argument == "--thumbnail-widest" && i + 1 < argc)
            thumbnail.widest = static_cast<int>(number(argv[++i], 1 << 20));
        else if (argument == "--ice") options.ice = true;
        else if (argument == "--transparent") options.transparent = true;
        else if (argument == "--ninth-column") options.ninth_column = true;
        else if (argument == "--aspect-dos") options.aspect = PixelAspect::dos;
        else if (argument == "--scale" && i + 1 < argc) options.scale = number(argv[++i]);
        else if (argument == "--hidden") options.blink = BlinkPhase::hidden;
        else positional.push_back(argument);
    }
    if (positional.size() < 3) usage();
    const std::string format = positional[0];
    const std::string out_file = positional[1];
    if (format != "png" && format != "svg" && format != "apng" && format != "thumbnail" && format != "apng-frames")
        usage();

    std::string error;
    const auto font = font_file.empty() ? find_default_font(error) : load_font(font_file, error);
    if (!font) fail(font_file.empty() ? error : escaped_name(font_file) + ": " + error);

    std::string picture;
    if (format == "apng-frames") {
        write_frames({positional.begin() + 2, positional.end()}, *font, options, picture);
    } else {
        Canvas canvas;
        if (positional[2] == "--canvas" && positional.size() == 4) canvas = canvas_file(positional[3]);
        else if (positional[2] == "--run" && positional.size() == 6)
            canvas = run_canvas(number(positional[3]), number(positional[4]), positional[5]);
        else usage();
        // The look of the options (the blink phase is png's and thumbnail's alone).
        Look look;
        look.ice = options.ice;
        look.transparent = options.transparent;
        look.ninth_column = options.ninth_column;
        look.aspect = options.aspect;
        look.scale = options.scale;
        look.title = title;
        look.font = &*font;
        OutputSink sink(picture);
        if (format == "png") append_png(canvas, *font, options, picture);
        else if (format == "apng") write_apng(canvas, look, sink);
        else if (format == "thumbnail") append_thumbnail(canvas, *font, options, thumbnail, picture);
        else write_svg(canvas, look, sink);
    }

    if (out_file == "-") {
        std::cout.write(picture.data(), static_cast<std::streamsize>(picture.size()));
        return std::cout.good() ? 0 : 1;
    }
    std::ofstream out(out_file, std::ios::binary);
    out.write(picture.data(), static_cast<std::streamsize>(picture.size()));
    if (!out.good()) fail("cannot write " + out_file);
    return 0;
}
