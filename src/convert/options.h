// The converter's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/display.h"
#include "convert/canvas/canvas.h"
#include "convert/canvas/pages.h"
#include "convert/check.h"
#include "convert/canvas/replay.h"
#include "convert/formats/look.h"
#include "convert/formats/table.h"

namespace varnook {

// The most inputs converted at once.
inline constexpr int most_jobs = 256;

// The thumbnail width --index takes when --thumbnail does not say.
inline constexpr int index_thumbnail_size = 160;

struct ConvertOptions {
    std::vector<const Format*> formats;   // -t's, in the order given, each once
    std::vector<const Format*> outputs;   // what each input writes: the formats, then the thumbnail
    std::vector<const Format*> batch_outputs;  // what the batch writes once: the index
    std::optional<CanvasKind> canvas;
    bool split_pages = false;
    int columns = 0;                      // 0: the input's SAUCE width, else the default
    int rows = default_rows;
    long max_rows = default_max_rows;
    bool ice = false;
    bool no_ice = false;                  // --no-ice: bit 7 blinks, whatever the record says
    bool unix_lines = false;
    ColourDepth colours = ColourDepth::direct;
    bool default_background = false;      // utf8: colour-0 backgrounds as the terminal's own
    bool transparent = false;             // png, apng, svg, html: colour-0 backgrounds transparent
    std::optional<std::string> title, author, group;
    bool fragment = false;
    std::string font_url;
    std::string lang = "en";              // html: the page's language tag
    std::optional<std::string> alt;       // html: the art's accessible name
    std::optional<std::string> css;       // html: a file to write the style sheet to
    std::optional<int> loops;             // apng: plays, 0 forever; unset: the format's own
    std::string font;
    int font_width = 0;                   // 8 or 9; 0: the SAUCE letter spacing, else 8
    std::optional<PixelAspect> aspect;    // unset: the SAUCE aspect, else square
    int scale = 1;
    std::optional<unsigned> replay_ms;    // a replay, a frame every so many ms of model time
    int thumbnail = 0;                    // thumbnail width, 0 for none
    double thumbnail_ratio = default_thumbnail_ratio;  // its most height over its width
    bool thumbnail_square = false;        // --thumbnail-crop square: the top-left square
    std::optional<std::string> index_title;
    int thumbnail_widest = 0;             // set by the run: the widest picture of a gallery, 0 for each its own
    bool index = false;                   // -O: an index.html of the outputs
    std::vector<unsigned> bps;            // the report's line speeds (--bps), default_bps when none given
    std::vector<CheckRule> checks;        // --check's rules

    std::optional<std::string> output;    // -o
    std::optional<std::string> directory; // -O
    bool recursive = false;
    bool hidden = false;                  // -r walks names that start with '.'
    std::vector<std::string> excludes;    // --exclude GLOBs, on paths below a named folder
    std::optional<std::string> files_from;
    bool null_separated = false;
    int jobs = 0;                         // 0: the processors online
    bool update = false;
    bool quiet = false;
    std::uint64_t max_bytes = 256ull << 20;
    std::uint64_t max_output = 256ull << 20;  // the most bytes of one input's outputs
    long max_frames = default_max_frames;     // the most frames of a replay

    std::vector<std::string> inputs;      // "-" is standard input

    bool help = false;
    bool version = false;

    // Whether `format` is written as a replay of the run.
    bool replays(const Format& format) const { return replay_ms && format.write_replay != nullptr; }
    // Whether the inputs' run facts are gathered: for a report or a check.
    bool gathers_facts() const;
    // Whether any output is drawn with the font.
    bool needs_font() const;
};

// Parses the arguments (program name first). A usage error leaves its
// message in `error` and returns nothing.
std::optional<ConvertOptions> parse_convert_options(int argc, char** argv, std::string& error);

// The options that shape the outputs, as text -u compares with the text
// kept from the run before (the inputs, -j, -q and -u itself left out).
std::string output_options(const ConvertOptions& options);

// One option as the command line spells it: its long name (empty for a
// letter alone), its letter ('\0' for a long name alone), and whether it
// takes a value (getopt's no_argument, required_argument or
// optional_argument). The shell completions are made from these.
struct OptionSpelling {
    std::string name;
    char letter;
    int argument;
};
// Every option parse_convert_options takes.
std::vector<OptionSpelling> convert_option_spellings();

extern const char convert_usage[];
// The text of --help.
std::string convert_help();

}  // namespace varnook
