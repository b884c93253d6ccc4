/*
 * Turns the command line into a checked ConvertOptions, and holds the help texts and the names of
 * the formats. parse_convert_options goes through three stages whose order matters: getopt_long
 * gathers the options and checks each value alone, then the formats are settled from -t or from
 * -o's name, and last the combinations are tested against those settled formats. A problem fills
 * `error` and returns nullopt, so a returned value has passed the tests, except that --help and
 * --version return before the last two stages. The scan uses getopt's global state, so it must not
 * run in two threads at once.
 */
#include "convert/convert_options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "convert/thumbnail.h"
#include "process/process_frame.h"

namespace varnook {

const char convert_usage[] =
    "usage: varnook-convert [-t FORMATS] [-o FILE | -O DIR [-r] [-u]] [--files-from F [-0]] [-j N] [-q]\n"
    "                       [--canvas screen|page|all] [--columns N] [--rows N] [OPTIONS] [FILE|DIR|-]...\n"
    "Try 'varnook-convert --help' for more.\n";

// The ranges and defaults quoted in this text, such as 1-256 columns, scale 1-8 and 40 ms for
// --replay, are set again as numbers in parse_convert_options, so a change to one needs the other.
const char convert_help[] =
    "usage: varnook-convert [OPTIONS] [FILE|DIR|-]...\n"
    "Converts text files with @-code colour markup, as the viewer shows them, to\n"
    "UTF-8 text, .ANS, HTML, SVG, PNG or animated PNG. Without FILE, or for -,\n"
    "standard input.\n"
    "\n"
    "Formats and outputs:\n"
    "  -t, --to LIST        utf8, ans, html, svg, png, apng (comma-separated);\n"
    "                       without it, from -o's extension, else utf8\n"
    "  -o FILE              write FILE (- for standard output)\n"
    "  -O DIR               write DIR/NAME.EXT for each input and format\n"
    "  -r, --recursive      walk named folders, in name order\n"
    "      --files-from F   read input names from F (- for standard input)\n"
    "  -0, --null           names in F end with NUL, not a line feed\n"
    "  -j, --jobs N         convert N inputs at once (default: processors online)\n"
    "  -u, --update         skip outputs newer than their input\n"
    "  -q, --quiet          report errors only\n"
    "      --max-bytes N    refuse inputs larger than N bytes (default 256M)\n"
    "      --thumbnail SIZE the top-left square of the picture in at most SIZE x\n"
    "                       SIZE pixels: the one output, or with -O NAME.thumb.png\n"
    "                       beside the others\n"
    "      --index          with -O: DIR/index.html, every input with its thumbnail\n"
    "                       and outputs\n"
    "\n"
    "What is drawn:\n"
    "      --canvas KIND    screen, page (default) or all (default for utf8)\n"
    "      --split-pages    every page (the all canvas) as an output of its own\n"
    "                       (needs -O)\n"
    "      --columns N      width, 1-256 (default: the SAUCE width, else 80)\n"
    "      --rows N         screen height, 1-256 (default 25)\n"
    "      --max-rows N     most rows drawn (default 10000)\n"
    "      --ice            background digits 8-F as bright backgrounds\n"
    "      --unix-lines     a line feed alone ends the line (CR LF)\n"
    "\n"
    "Format options:\n"
    "      --colors DEPTH   utf8 colours: 24bit (default), 256 or 16\n"
    "      --bg black|default  utf8: colour-0 backgrounds black (default) or the\n"
    "                       terminal's own\n"
    "      --transparent    png, apng, svg, html: colour-0 backgrounds transparent\n"
    "      --title T, --author A, --group G   SAUCE fields and titles\n"
    "      --fragment       html: the <pre> alone\n"
    "      --font-url URL   html: a web font for the cells\n"
    "      --font FILE      png, apng, svg: a PSF1/PSF2 font (default: the VGA font\n"
    "                       of console-data)\n"
    "      --font-width 8|9 png, apng, svg: 9-pixel cells as the VGA draws them\n"
    "                       (default: the SAUCE letter spacing, else 8)\n"
    "      --aspect square|dos  png, apng, svg: pixels as tall as on the PC's screen\n"
    "                       (default: the SAUCE aspect, else square)\n"
    "      --scale N        png, apng, svg: every pixel N x N (1-8)\n"
    "      --replay[=MS]    apng: the run as the viewer shows it, title line and\n"
    "                       pace included, a frame every MS ms (default 40)\n"
    "\n"
    "  -h, --help           this help\n"
    "  -V, --version        the version\n"
    "\n"
    "Exit status: 0 all converted, 1 an input or output failed, 2 usage error.\n";

// One spelling serves three uses: the word accepted by -t, the file extension and the label in the
// index. The return after the switch covers a value outside the enum.
const char* format_name(Format format) {
    switch (format) {
    case Format::utf8: return "utf8";
    case Format::ans: return "ans";
    case Format::html: return "html";
    case Format::svg: return "svg";
    case Format::png: return "png";
    case Format::apng: return "apng";
    }
    return "utf8";
}

const char* format_extension(Format format) { return format_name(format); }

// Only utf8 runs through the whole output by default; the other formats show one page unless
// --canvas says otherwise.
CanvasKind default_canvas(Format format) { return format == Format::utf8 ? CanvasKind::all : CanvasKind::page; }

namespace {

// Numbering starts at 256 so that no long-only option can equal a character code used by a short
// one. The error branch of the parser relies on this too, when it tests optopt < 256.
enum LongOnly {
    opt_files_from = 256, opt_max_bytes, opt_canvas, opt_split_pages, opt_columns, opt_rows, opt_max_rows, opt_ice,
    opt_unix_lines, opt_colors, opt_title, opt_author, opt_group, opt_fragment, opt_font_url, opt_font,
    opt_font_width, opt_aspect, opt_scale, opt_replay, opt_thumbnail, opt_index, opt_transparent, opt_bg,
};

// An entry with a letter shares that letter's case in the switch, so --jobs 4 and -j 4 run the
// same code. getopt_long also accepts unambiguous beginnings, so a new name can make a shortened
// one ambiguous. The null entry ends the table.
const struct option long_options[] = {
    {"to", required_argument, nullptr, 't'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, opt_files_from},
    {"null", no_argument, nullptr, '0'},
    {"jobs", required_argument, nullptr, 'j'},
    {"update", no_argument, nullptr, 'u'},
    {"quiet", no_argument, nullptr, 'q'},
    {"max-bytes", required_argument, nullptr, opt_max_bytes},
    {"canvas", required_argument, nullptr, opt_canvas},
    {"split-pages", no_argument, nullptr, opt_split_pages},
    {"columns", required_argument, nullptr, opt_columns},
    {"rows", required_argument, nullptr, opt_rows},
    {"max-rows", required_argument, nullptr, opt_max_rows},
    {"ice", no_argument, nullptr, opt_ice},
    {"unix-lines", no_argument, nullptr, opt_unix_lines},
    {"colors", required_argument, nullptr, opt_colors},
    {"title", required_argument, nullptr, opt_title},
    {"author", required_argument, nullptr, opt_author},
    {"group", required_argument, nullptr, opt_group},
    {"fragment", no_argument, nullptr, opt_fragment},
    {"font-url", required_argument, nullptr, opt_font_url},
    {"font", required_argument, nullptr, opt_font},
    {"font-width", required_argument, nullptr, opt_font_width},
    {"aspect", required_argument, nullptr, opt_aspect},
    {"scale", required_argument, nullptr, opt_scale},
    {"replay", optional_argument, nullptr, opt_replay},
    {"thumbnail", required_argument, nullptr, opt_thumbnail},
    {"index", no_argument, nullptr, opt_index},
    {"transparent", no_argument, nullptr, opt_transparent},
    {"bg", required_argument, nullptr, opt_bg},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Matches exactly, in lower case: "PNG" and an empty name are both refused, unlike the extensions
// in format_of_path.
std::optional<Format> format_of_name(const std::string& name) {
    for (Format format : {Format::utf8, Format::ans, Format::html, Format::svg, Format::png, Format::apng}) {
        if (name == format_name(format)) return format;
    }
    return std::nullopt;
}

// The format an output file's name asks for.
Format format_of_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "out.d/logo" has no extension and gives
    // utf8, while "out.d/logo.PNG" gives png.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::utf8;
    std::string extension = path.substr(dot + 1);
    // The unsigned char matters: tolower is undefined for negative values, which bytes above 127
    // would be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "ans") return Format::ans;
    if (extension == "html" || extension == "htm") return Format::html;
    if (extension == "svg") return Format::svg;
    if (extension == "png") return Format::png;
    if (extension == "apng") return Format::apng;
    return Format::utf8;
}

// Reads a whole decimal number within least to most, both included. `value` is left alone on
// failure.
bool whole_number(const char* text, long least, long most, long& value) {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    // end == text catches text without digits, *end catches trailing characters as in "12x", and
    // errno catches a number too large for long long, which strtoll would otherwise clamp.
    if (end == text || *end != '\0' || errno != 0 || number < least || number > most) return false;
    value = static_cast<long>(number);
    return true;
}

// A byte count with an optional K, M or G (powers of 1024).
bool byte_count(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the result, so "-1" would come out as the largest
    // number; the sign is tested for that reason.
    if (end == text || errno != 0 || text[0] == '-') return false;
    int shift = 0;
    // Each suffix moves `end` on by one character, so "4K" ends at the NUL with shift 10 and gives
    // 4096, while "4KB" still has the B left and is refused below.
    if (*end == 'K' || *end == 'k') shift = 10, ++end;
    else if (*end == 'M' || *end == 'm') shift = 20, ++end;
    else if (*end == 'G' || *end == 'g') shift = 30, ++end;
    // The bound is checked before shifting, so no high bits are lost. With G the most that fits is
    // 2^34 - 1, and 17179869184G is refused.
    if (*end != '\0' || number > (~0ull >> shift)) return false;
    value = static_cast<std::uint64_t>(number) << shift;
    return true;
}

}  // namespace

// Names may stand between options, and an option given twice keeps its last value. `error` is set
// only when nullopt is returned.
std::optional<ConvertOptions> parse_convert_options(int argc, char** argv, std::string& error) {
    ConvertOptions options;
    // Kept as text until the scan is over, because what its absence means depends on -o, -O and
    // --thumbnail, which may come later on the line.
    std::optional<std::string> to;
    auto bad_value = [&](const char* option, const char* value) {
        error = std::string("invalid value for ") + option + ": '" + escaped_name(value) + "'";
    };
    // Stops getopt from printing its own messages; the default case below builds them for the
    // caller.
    opterr = 0;
    // Zero, not one: it makes the GNU getopt start over fully, including its place inside a group
    // of short options.
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        // A colon after a letter means it takes a value. The same four letters, t, o, O and j, are
        // listed again in the error branch, so a new short option with a value belongs in both.
        const int option = getopt_long(argc, argv, "t:o:O:r0j:uqhV", long_options, nullptr);
        if (option == -1) break;
        long number = 0;
        switch (option) {
        case 't': to = optarg; break;
        case 'o': options.output = optarg; break;
        case 'O': options.directory = optarg; break;
        case 'r': options.recursive = true; break;
        case opt_files_from: options.files_from = optarg; break;
        case '0': options.null_separated = true; break;
        case 'j':
            // The comma expression fills in the message first and then yields nullopt as the
            // returned value. The other value checks use the same form.
            if (!whole_number(optarg, 1, most_jobs, number)) return bad_value("-j", optarg), std::nullopt;
            options.jobs = static_cast<int>(number);
            break;
        case 'u': options.update = true; break;
        case 'q': options.quiet = true; break;
        case opt_max_bytes:
            if (!byte_count(optarg, options.max_bytes)) return bad_value("--max-bytes", optarg), std::nullopt;
            break;
        case opt_canvas:
            if (std::string(optarg) == "screen") options.canvas = CanvasKind::screen;
            else if (std::string(optarg) == "page") options.canvas = CanvasKind::page;
            else if (std::string(optarg) == "all") options.canvas = CanvasKind::all;
            else return bad_value("--canvas", optarg), std::nullopt;
            break;
        case opt_split_pages: options.split_pages = true; break;
        case opt_columns:
            if (!whole_number(optarg, 1, 256, number)) return bad_value("--columns", optarg), std::nullopt;
            options.columns = static_cast<int>(number);
            break;
        case opt_rows:
            if (!whole_number(optarg, 1, 256, number)) return bad_value("--rows", optarg), std::nullopt;
            options.rows = static_cast<int>(number);
            break;
        case opt_max_rows:
            if (!whole_number(optarg, 1, 100000000, number)) return bad_value("--max-rows", optarg), std::nullopt;
            options.max_rows = number;
            break;
        case opt_ice: options.ice = true; break;
        case opt_unix_lines: options.unix_lines = true; break;
        case opt_colors:
            if (std::string(optarg) == "24bit") options.colours = ColourDepth::direct;
            else if (std::string(optarg) == "256") options.colours = ColourDepth::indexed256;
            else if (std::string(optarg) == "16") options.colours = ColourDepth::named16;
            else return bad_value("--colors", optarg), std::nullopt;
            break;
        case opt_title: options.title = optarg; break;
        case opt_author: options.author = optarg; break;
        case opt_group: options.group = optarg; break;
        case opt_fragment: options.fragment = true; break;
        case opt_font_url: options.font_url = optarg; break;
        case opt_font: options.font = optarg; break;
        case opt_font_width:
            if (std::string(optarg) == "8") options.font_width = 8;
            else if (std::string(optarg) == "9") options.font_width = 9;
            else return bad_value("--font-width", optarg), std::nullopt;
            break;
        case opt_aspect:
            if (std::string(optarg) == "square") options.aspect = PixelAspect::square;
            else if (std::string(optarg) == "dos") options.aspect = PixelAspect::dos;
            else return bad_value("--aspect", optarg), std::nullopt;
            break;
        case opt_scale:
            if (!whole_number(optarg, 1, 8, number)) return bad_value("--scale", optarg), std::nullopt;
            options.scale = static_cast<int>(number);
            break;
        case opt_replay:
            // The value is optional and must be joined with "=": --replay=20 sets 20 ms, but in
            // "--replay 20" optarg is null, 40 is used and "20" becomes an input name.
            if (optarg == nullptr) options.replay_ms = 40;
            else if (whole_number(optarg, 1, 60000, number)) options.replay_ms = static_cast<unsigned>(number);
            else return bad_value("--replay", optarg), std::nullopt;
            break;
        case opt_thumbnail:
            if (!whole_number(optarg, 1, most_thumbnail_size, number)) return bad_value("--thumbnail", optarg), std::nullopt;
            options.thumbnail = static_cast<int>(number);
            break;
        case opt_index: options.index = true; break;
        case opt_transparent: options.transparent = true; break;
        case opt_bg:
            if (std::string(optarg) == "black") options.default_background = false;
            else if (std::string(optarg) == "default") options.default_background = true;
            else return bad_value("--bg", optarg), std::nullopt;
            break;
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        default: {
            // optind has moved past the faulty argument, so the one before it is quoted; the
            // bounds keep the index inside argv.
            const char* argument = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            // A long option lacking its value also sets optopt, to 'j' for --jobs, so the leading
            // "--" is checked to tell the two apart. "-j" at the end of the line gives "option
            // needs a value: -j", and "-x" gives "unknown option: -x".
            if (optopt != 0 && optopt < 256 && std::string(argument).rfind("--", 0) != 0) {
                error = std::string(std::strchr("toOj", optopt) != nullptr ? "option needs a value: -" : "unknown option: -") +
                        static_cast<char>(optopt);
            } else {
                error = std::string("unknown option or missing value: ") + escaped_name(argument);
            }
            return std::nullopt;
        }
        }
    }
    // Options may follow names, as with GNU tools; after "--" all are names.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    // Returns before the combinations are tested, so "--help -u" still gives the help. A bad
    // option value has already been refused by then.
    if (options.help || options.version) return options;

    // Settles the formats; an explicit -t comes before anything else. The thumbnail branch leaves
    // the list empty on purpose, and a later check depends on that.
    if (to) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = to->find(',', start);
            // The piece between two commas is taken as it is, without trimming, so "png, svg",
            // "png,,svg" and "png," all end in the unknown format error.
            const std::string name = to->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const auto format = format_of_name(name);
            if (!format) {
                error = "unknown format: '" + escaped_name(name) + "' (utf8, ans, html, svg, png, apng)";
                return std::nullopt;
            }
            // A repeated format is dropped and the first order kept, so "png,svg,png" converts to
            // png and then svg, and no output is written twice.
            if (std::find(options.formats.begin(), options.formats.end(), *format) == options.formats.end()) {
                options.formats.push_back(*format);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else if (options.thumbnail > 0 && !options.directory) {
        // The thumbnail is the one output, whatever -o's extension.
    } else if (options.output && *options.output != "-") {
        // Reached only without -t, so "-o pic.svg" alone gives svg, while "-t png -o pic.svg"
        // writes png under that name.
        options.formats.push_back(format_of_path(*options.output));
    } else {
        options.formats.push_back(Format::utf8);
    }

    if (options.output && options.directory) {
        error = "-o and -O cannot be used together";
        return std::nullopt;
    }
    // Without -O the list is empty at this point only if -t was not given, so a non-empty one
    // means that formats were asked for beside the lone thumbnail.
    if (options.thumbnail > 0 && !options.directory && !options.formats.empty()) {
        error = "--thumbnail without -O writes the thumbnail alone; leave -t out, or use -O DIR";
        return std::nullopt;
    }
    if (options.index && !options.directory) {
        error = "--index needs -O DIR";
        return std::nullopt;
    }
    // The index shows thumbnails, so --index turns them on at a default size; a size given with
    // --thumbnail is kept.
    if (options.index && options.thumbnail == 0) options.thumbnail = index_thumbnail_size;
    // Tests the settled formats, so "--replay -o run.apng" passes without a -t.
    if (options.replay_ms && std::find(options.formats.begin(), options.formats.end(), Format::apng) ==
                                 options.formats.end()) {
        error = "--replay is a kind of apng output; add -t apng";
        return std::nullopt;
    }
    // Repeats are gone by now, so "-t png,png -o a.png" counts as one format.
    if (options.output && options.formats.size() > 1) {
        error = "-o writes one format; use -O DIR for several";
        return std::nullopt;
    }
    if (options.split_pages && !options.directory) {
        error = options.output ? "--split-pages cannot be used with -o; use -O DIR"
                               : "--split-pages needs -O DIR";
        return std::nullopt;
    }
    // Must come before the canvas is set to all just below, which would hide a conflicting
    // --canvas page or screen.
    if (options.split_pages && options.canvas && *options.canvas != CanvasKind::all) {
        error = "--split-pages splits the all canvas";
        return std::nullopt;
    }
    // Makes formats whose default canvas is a page split as well; otherwise
    // OutputNames::split_format would be true for utf8 alone.
    if (options.split_pages) options.canvas = CanvasKind::all;
    if (options.update && !options.directory && !options.output) {
        error = "-u needs -o or -O";
        return std::nullopt;
    }
    // Standard input stands in only when neither names nor --files-from were given, so an empty
    // list file does not leave the program waiting for typed input.
    if (options.inputs.empty() && !options.files_from) options.inputs.emplace_back("-");
    // Counts both uses of standard input, as data and as the list of names: "- -" gives 2, and so
    // does "--files-from - -". The second reader would find the stream already used up.
    const long standard_inputs = std::count(options.inputs.begin(), options.inputs.end(), "-") +
                                 (options.files_from && *options.files_from == "-" ? 1 : 0);
    if (standard_inputs > 1) {
        error = "standard input can be read only once";
        return std::nullopt;
    }
    return options;
}

}  // namespace varnook
