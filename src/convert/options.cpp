/*
 * Turns the command line into one ConvertOptions, and writes the help and a text form of the
 * settled options. parse_convert_options() scans the arguments with getopt_long and stores each
 * value through take_option(); settle_formats() then picks the formats, and check_combinations()
 * refuses options that clash and fills in what some of them imply. That order matters, because the
 * combination rules read the chosen formats, and the final split into per-input and per-batch
 * outputs reads what the rules filled in. A refusal travels up as false or an empty optional, with
 * its message in `error`. The table of long options also serves the messages and the list of
 * spellings.
 */
#include "convert/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

#include "console/screen_size.h"
#include "convert/canvas/replay.h"
#include "convert/formats/thumbnail.h"
#include "process/escaped_name.h"

namespace varnook {

const char convert_usage[] =
    "usage: varnook-convert [-t FORMATS] [-o FILE | -O DIR [-r] [-u] [--index]]\n"
    "                       [--files-from F [-0]] [-j N] [-q]\n"
    "                       [--canvas screen|page|all] [--columns N] [--rows N]\n"
    "                       [OPTIONS] [FILE|DIR|-]...\n"
    "Try 'varnook-convert --help' for more.\n";

namespace {

std::string ratio_text(double ratio) {
    std::string text = std::to_string(ratio);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string gallery_names() {
    std::string names;
    for (const Format* format : gallery_formats()) {
        if (!names.empty()) names += ',';  // appends: GCC 12's -Wrestrict in Release
        names += format->name;
    }
    return names;
}

// The check rules on two lines of the help.
std::string wrapped_rule_names() {
    std::string names = check_rule_names;
    // The space before this rule's name gives way to a line feed and the indent of the help's text
    // column. Without that name in the list, the rules stay on one line.
    const std::size_t split = names.find(" no-blink");
    if (split != std::string::npos) names.replace(split, 1, "\n                       ");
    return names;
}

}  // namespace

// Built when called, so that the defaults and limits held in constants follow the parser's own.
// Numbers written out in the text, such as --scale's 1-8, have to be changed by hand together with
// take_option().
std::string convert_help() {
    const std::string side = "1-" + std::to_string(largest_screen_side);
    std::string help =
        "usage: varnook-convert [OPTIONS] [FILE|DIR|-]...\n"
        "Converts text files with @-code colour markup, as the viewer shows them, to\n"
        "text, pages and pictures (the formats below). Without FILE, or for -,\n"
        "standard input.\n"
        "\n"
        "Formats and outputs:\n"
        "  -t, --to LIST        formats, comma-separated; without it, from -o's\n"
        "                       extension, else " + std::string(formats().front().name) + ":\n";
    for (const Format& format : formats()) {
        // Formats chosen by an option of their own, such as the thumbnail and the index page, are
        // not names for -t and are left out of the list.
        if (format.chosen_by != ChosenBy::to) continue;
        std::string name(format.name);
        // Pads the name to seven characters, or to one more than its length when it is longer, so
        // that a space always parts it from the description: a name of three letters gets four
        // spaces, one of eight gets one.
        name.resize(std::max<std::size_t>(name.size() + 1, 7), ' ');
        help += "                         " + name + std::string(format.description) + "\n";
    }
    help +=
        "  -o FILE              write FILE (- for standard output)\n"
        "  -O DIR               write DIR/NAME.EXT for each input and format\n"
        "  -r, --recursive      walk named folders, in name order\n"
        "      --hidden         with -r, names that start with '.' too\n"
        "      --exclude GLOB   with -r, leave out paths below a named folder that\n"
        "                       match GLOB (as the shell matches; repeatable)\n"
        "      --files-from F   read input names from F (- for standard input)\n"
        "  -0, --null           names in F end with NUL, not a line feed\n"
        "  -j, --jobs N         convert N inputs at once (default: processors online)\n"
        "  -u, --update         skip outputs newer than their input and made with\n"
        "                       the same options\n"
        "  -q, --quiet          report errors only\n"
        "      --max-bytes N    refuse inputs larger than N bytes (default 256M)\n"
        "      --max-output N   refuse an input whose outputs pass N bytes (default\n"
        "                       256M)\n"
        "      --thumbnail WIDTH  the top of the picture scaled down to at most WIDTH\n"
        "                       pixels wide (one scale for a whole gallery): the one\n"
        "                       output, or with -O NAME.thumb.png beside the others\n"
        "      --thumbnail-ratio R  the thumbnail at most R x WIDTH high (default " +
        ratio_text(default_thumbnail_ratio) + ")\n"
        "      --thumbnail-crop square  the top-left square of the picture instead\n"
        "      --index          with -O: DIR/index.html, every input with its thumbnail\n"
        "                       and outputs (default formats: " + gallery_names() + ")\n"
        "      --index-title T  the index's title (default: the collection's folder)\n"
        "\n"
        "What is drawn:\n"
        "      --canvas KIND    screen, page (default) or all (default for utf8)\n"
        "      --split-pages    every page (the all canvas) as an output of its own\n"
        "                       (needs -O)\n"
        "      --columns N      width, " + side + " (default: the SAUCE width, else " +
        std::to_string(default_columns) + ")\n"
        "      --rows N         screen height, " + side + " (default " + std::to_string(default_rows) + ")\n"
        "      --max-rows N     most rows drawn (default " + std::to_string(default_max_rows) + ")\n"
        "      --ice            background digits 8-F as bright backgrounds\n"
        "      --no-ice         background digits 8-F blink, whatever SAUCE says\n"
        "      --unix-lines     a line feed alone ends the line (CR LF)\n"
        "\n"
        "Format options:\n"
        "      --colors DEPTH   utf8 colours: 24bit (default), 256 or 16\n"
        "      --bg black|default  utf8: colour-0 backgrounds black (default) or the\n"
        "                       terminal's own\n"
        "      --transparent    png, apng, svg, html: colour-0 backgrounds transparent\n"
        "      --title T, --author A, --group G   SAUCE fields and titles (one input)\n"
        "      --fragment       html: the art alone, without the page around it\n"
        "      --font-url URL   html: a web font for the cells\n"
        "      --lang TAG       html: the page's language (default en)\n"
        "      --alt TEXT       html: the art's name for screen readers (default: the\n"
        "                       title)\n"
        "      --css FILE       html: write the page's style sheet to FILE too (for\n"
        "                       --fragment)\n"
        "      --font FILE      png, apng, svg: a PSF1/PSF2 font (default: the VGA font\n"
        "                       of console-data)\n"
        "      --font-width 8|9 png, apng, svg: 9-pixel cells as the VGA draws them\n"
        "                       (default: the SAUCE letter spacing, else 8)\n"
        "      --aspect square|dos  png, apng, svg: pixels as tall as on the PC's screen\n"
        "                       (default: the SAUCE aspect, else square)\n"
        "      --scale N        png, apng, svg: every pixel N x N (1-8)\n"
        "      --replay[=MS]    apng: the run as the viewer shows it, title line and\n"
        "                       pace included, a frame every MS ms (default " + std::to_string(default_frame_ms) + ")\n"
        "      --max-frames N   refuse a replay of more than N frames (default " + std::to_string(default_max_frames) + ")\n"
        "      --loops N        apng: plays N times, 0 forever (default: blinking " +
        std::to_string(web_blink_cycles) + ",\n"
        "                       a replay once)\n"
        "      --bps N          report: the time at N bits a second too (repeatable;\n"
        "                       default " + std::to_string(default_bps) + ")\n"
        "      --check RULES    exit 1 when an input breaks a rule of RULES (commas):\n"
        "                       " + wrapped_rule_names() + "\n"
        "\n"
        "  -h, --help           this help\n"
        "  -V, --version        the version\n"
        "\n"
        "Exit status: 0 all converted, 1 an input or output failed or broke a --check\n"
        "rule, 2 usage error.\n";
    return help;
}

// Writes a heading line and then one name=value line for each setting listed here, in a fixed
// order, so equal settings give equal text. It reads `outputs`, so the options must come from a
// finished parse. Settings such as --jobs and --quiet have no line, and changing them leaves the
// text as it was. Optional values that were not given show as "-".
std::string output_options(const ConvertOptions& o) {
    std::string text = "varnook-convert output options 1\n";
    auto line = [&text](const char* name, const std::string& value) {
        text += name;
        text += '=';
        text += escaped_name(value);
        text += '\n';
    };
    std::string formats;
    // Names keep the order of the -t list and each ends with a comma, so "png,svg" and "svg,png"
    // give different text.
    for (const Format* format : o.outputs) formats += std::string(format->name) + ",";
    line("outputs", formats);
    line("canvas", o.canvas ? std::to_string(static_cast<int>(*o.canvas)) : "-");
    line("split-pages", std::to_string(o.split_pages));
    line("columns", std::to_string(o.columns));
    line("rows", std::to_string(o.rows));
    line("max-rows", std::to_string(o.max_rows));
    line("ice", std::to_string(o.ice));
    line("unix-lines", std::to_string(o.unix_lines));
    line("colors", std::to_string(static_cast<int>(o.colours)));
    line("bg", std::to_string(o.default_background));
    line("transparent", std::to_string(o.transparent));
    line("title", o.title.value_or("-"));
    line("author", o.author.value_or("-"));
    line("group", o.group.value_or("-"));
    line("fragment", std::to_string(o.fragment));
    line("font-url", o.font_url);
    line("font", o.font);
    line("font-width", std::to_string(o.font_width));
    line("aspect", o.aspect ? std::to_string(static_cast<int>(*o.aspect)) : "-");
    line("scale", std::to_string(o.scale));
    line("replay", o.replay_ms ? std::to_string(*o.replay_ms) : "-");
    // Four values share this line, parted by spaces. The ratio goes through ratio_text(), so 1.5
    // and 1.50 on the command line read the same here.
    line("thumbnail", std::to_string(o.thumbnail) + " " + ratio_text(o.thumbnail_ratio) + " " +
                          std::to_string(o.thumbnail_square) + " " + std::to_string(o.thumbnail_widest));
    return text;
}

// The index page is a batch output too, but one chosen by its own option, so --index alone does
// not make this true; a check rule or a per-batch format named with -t does. Holds only after the
// parse has filled batch_outputs.
bool ConvertOptions::gathers_facts() const {
    return !checks.empty() ||
           std::any_of(batch_outputs.begin(), batch_outputs.end(),
                       [](const Format* format) { return format->chosen_by == ChosenBy::to; });
}

bool ConvertOptions::needs_font() const {
    return std::any_of(outputs.begin(), outputs.end(), [](const Format* format) { return format->needs_font; });
}

namespace {

// Values start at 256, above every character code, so that one number tells the two kinds apart:
// below 256 is a short option's letter, anything else is an option with a long name alone.
// refused_option(), option_name() and convert_option_spellings() all rely on this.
enum LongOnly {
    opt_files_from = 256, opt_max_bytes, opt_canvas, opt_split_pages, opt_columns, opt_rows, opt_max_rows, opt_ice,
    opt_unix_lines, opt_colors, opt_title, opt_author, opt_group, opt_fragment, opt_font_url, opt_font,
    opt_font_width, opt_aspect, opt_scale, opt_replay, opt_thumbnail, opt_index, opt_transparent, opt_bg,
    opt_hidden, opt_exclude, opt_index_title, opt_thumbnail_ratio, opt_thumbnail_crop,
    opt_no_ice, opt_lang, opt_alt, opt_css, opt_loops,
    opt_bps, opt_check,
    opt_max_output, opt_max_frames,
};

// An option with both spellings returns its letter here, so one case in take_option() serves both.
// A new option needs a row here, a case there and its lines in convert_help(); --check is the
// exception, read in the parse loop itself. The row of nulls ends the table for getopt_long and
// for the loops below.
const struct option long_options[] = {
    {"to", required_argument, nullptr, 't'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, opt_files_from},
    {"null", no_argument, nullptr, '0'},
    {"jobs", required_argument, nullptr, 'j'},
    {"update", no_argument, nullptr, 'u'},
    {"quiet", no_argument, nullptr, 'q'},
    {"max-bytes", required_argument, nullptr, opt_max_bytes},
    {"max-output", required_argument, nullptr, opt_max_output},
    {"max-frames", required_argument, nullptr, opt_max_frames},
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
    {"hidden", no_argument, nullptr, opt_hidden},
    {"exclude", required_argument, nullptr, opt_exclude},
    {"index-title", required_argument, nullptr, opt_index_title},
    {"thumbnail-ratio", required_argument, nullptr, opt_thumbnail_ratio},
    {"thumbnail-crop", required_argument, nullptr, opt_thumbnail_crop},
    {"no-ice", no_argument, nullptr, opt_no_ice},
    {"lang", required_argument, nullptr, opt_lang},
    {"alt", required_argument, nullptr, opt_alt},
    {"css", required_argument, nullptr, opt_css},
    {"loops", required_argument, nullptr, opt_loops},
    {"bps", required_argument, nullptr, opt_bps},
    {"check", required_argument, nullptr, opt_check},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The short options, as getopt takes them.
const char short_options[] = "t:o:O:r0j:uqhV";

// Reads a decimal number that must fill the whole text and lie from `least` to `most`, both
// included. `value` is written only on success. errno is cleared first because strtoll sets it on
// overflow but does not reset it, and an old error would refuse a good number.
bool whole_number(const char* text, long least, long most, long& value) {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || number < least || number > most) return false;
    value = static_cast<long>(number);
    return true;
}

// A byte count with an optional K, M or G (powers of 1024).
bool byte_count(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the number round to a huge one, so a text that
    // starts with one is refused here.
    if (end == text || errno != 0 || text[0] == '-') return false;
    // One suffix letter at most is stepped over, so "1MB" still has its B left and is refused
    // below.
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, ++end;
    else if (*end == 'M' || *end == 'm') shift = 20, ++end;
    else if (*end == 'G' || *end == 'g') shift = 30, ++end;
    // The bound is the largest number that survives the shift, so no high bits are lost. 256M is
    // 256 shifted left by 20, or 268435456; with G the largest number accepted is 17179869183.
    if (*end != '\0' || number > (~0ull >> shift)) return false;
    value = static_cast<std::uint64_t>(number) << shift;
    return true;
}

// The value of `text` among `choices`, into `value`; false for none of them.
template <typename Value>
bool choose(const char* text, std::initializer_list<std::pair<std::string_view, std::type_identity_t<Value>>> choices,
            Value& value) {
    // The value type is deduced from `value` alone, which lets callers list plain enumerators even
    // where the field is an optional. Names must match exactly, letter case included, and `value`
    // keeps what it had when none does.
    for (const auto& [name, choice] : choices) {
        if (name == text) {
            value = choice;
            return true;
        }
    }
    return false;
}

// The bounds must fit an int, since the number is narrowed after whole_number() has checked it
// against them.
bool number_in(const char* text, long least, long most, int& value) {
    long number = 0;
    if (!whole_number(text, least, most, number)) return false;
    value = static_cast<int>(number);
    return true;
}

// A language tag as a page's lang takes it: subtags of letters and digits,
// one to eight each, joined by '-', the first of letters alone.
bool language_tag(std::string_view tag) {
    // Takes one subtag a turn. For "en-GB" the first turn reads "en" and finds the dash at 2, the
    // second reads "GB" and ends at the tag's size. "en-" leaves an empty last part and is
    // refused, as is an empty tag.
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        // With no dash left, find() gives npos, which min() turns into the tag's size; that marks
        // the last subtag.
        const std::size_t dash = std::min(tag.find('-', start), tag.size());
        const std::string_view part = tag.substr(start, dash - start);
        if (part.empty() || part.size() > 8) return false;
        for (const char c : part) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && (first || c < '0' || c > '9')) return false;
        }
        if (dash == tag.size()) return true;
        start = dash + 1;
    }
}

// The message of an option getopt refused: unknown, or without its value.
std::string refused_option(int argc, char** argv) {
    // getopt has already moved past the refused argument in the long form, so the one before
    // optind is the one to show.
    const char* argument = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // For a long option that lacks its value, optopt holds the number from the table, which for
    // --to or --jobs is a letter. The test for "--" sends those to the message that shows the
    // argument as typed.
    if (optopt != 0 && optopt < 256 && std::string(argument).rfind("--", 0) != 0) {
        // These letters are the ones with a colon in short_options: a known letter is refused only
        // for a missing value, and any other is unknown. The two lists must change together.
        return std::string(std::strchr("toOj", optopt) != nullptr ? "option needs a value: -" : "unknown option: -") +
               static_cast<char>(optopt);
    }
    return std::string("unknown option or missing value: ") + escaped_name(argument);
}

// Reads one option and its value; false when the value is not one it takes.
bool take_option(int option, ConvertOptions& options, std::optional<std::string>& to) {
    // A repeated option overwrites its earlier value, except --exclude and --bps, which add to a
    // list. A false return makes the parse loop report an invalid value and drop the options, so a
    // field half set by then does no harm. Options without a value cannot fail here.
    long number = 0;
    switch (option) {
    case 't': to = optarg; return true;
    case 'o': options.output = optarg; return true;
    case 'O': options.directory = optarg; return true;
    case 'r': options.recursive = true; return true;
    case opt_files_from: options.files_from = optarg; return true;
    case '0': options.null_separated = true; return true;
    case 'j': return number_in(optarg, 1, most_jobs, options.jobs);
    case 'u': options.update = true; return true;
    case 'q': options.quiet = true; return true;
    case opt_max_bytes: return byte_count(optarg, options.max_bytes);
    // byte_count() accepts 0, which is refused for this limit but allowed for --max-bytes.
    case opt_max_output: return byte_count(optarg, options.max_output) && options.max_output > 0;
    case opt_max_frames: return whole_number(optarg, 1, 100000000, options.max_frames);
    case opt_canvas:
        return choose(optarg, {{"screen", CanvasKind::screen}, {"page", CanvasKind::page}, {"all", CanvasKind::all}},
                      options.canvas);
    case opt_split_pages: options.split_pages = true; return true;
    case opt_columns: return number_in(optarg, 1, largest_screen_side, options.columns);
    case opt_rows: return number_in(optarg, 1, largest_screen_side, options.rows);
    case opt_max_rows:
        if (!whole_number(optarg, 1, 100000000, number)) return false;
        options.max_rows = number;
        return true;
    // Each of this pair clears the other, so the last one given wins and both are never set
    // together.
    case opt_ice: options.ice = true; options.no_ice = false; return true;
    case opt_no_ice: options.no_ice = true; options.ice = false; return true;
    case opt_unix_lines: options.unix_lines = true; return true;
    case opt_colors:
        return choose(optarg,
                      {{"24bit", ColourDepth::direct}, {"256", ColourDepth::indexed256}, {"16", ColourDepth::named16}},
                      options.colours);
    case opt_title: options.title = optarg; return true;
    case opt_author: options.author = optarg; return true;
    case opt_group: options.group = optarg; return true;
    case opt_fragment: options.fragment = true; return true;
    case opt_font_url: options.font_url = optarg; return true;
    case opt_lang:
        if (!language_tag(optarg)) return false;
        options.lang = optarg;
        return true;
    case opt_alt: options.alt = optarg; return true;
    case opt_css: options.css = optarg; return true;
    case opt_loops:
        if (!whole_number(optarg, 0, 65535, number)) return false;
        options.loops = static_cast<int>(number);
        return true;
    case opt_font: options.font = optarg; return true;
    case opt_font_width: return choose(optarg, {{"8", 8}, {"9", 9}}, options.font_width);
    case opt_aspect: return choose(optarg, {{"square", PixelAspect::square}, {"dos", PixelAspect::dos}}, options.aspect);
    case opt_scale: return number_in(optarg, 1, 8, options.scale);
    case opt_replay:
        // optarg is null when no value was joined to the option, and must be tested before
        // whole_number() reads it.
        if (optarg == nullptr) {
            options.replay_ms = default_frame_ms;
            return true;
        }
        if (!whole_number(optarg, 1, 60000, number)) return false;
        options.replay_ms = static_cast<unsigned>(number);
        return true;
    case opt_thumbnail: return number_in(optarg, 1, most_thumbnail_size, options.thumbnail);
    case opt_index: options.index = true; return true;
    case opt_transparent: options.transparent = true; return true;
    case opt_bg: return choose(optarg, {{"black", false}, {"default", true}}, options.default_background);
    case opt_hidden: options.hidden = true; return true;
    // An empty pattern is refused only after it has been added, which is harmless because the
    // failed parse discards the whole list.
    case opt_exclude: options.excludes.emplace_back(optarg); return *optarg != '\0';
    case opt_index_title: options.index_title = optarg; return true;
    case opt_thumbnail_ratio: {
        char* end = nullptr;
        const double ratio = std::strtod(optarg, &end);
        // strtod also reads "nan", for which every comparison is false; written as a negated range
        // test, the condition refuses it along with values out of range.
        if (end == optarg || *end != '\0' || !(ratio >= 0.05 && ratio <= 20)) return false;
        options.thumbnail_ratio = ratio;
        return true;
    }
    case opt_thumbnail_crop: return choose(optarg, {{"square", true}}, options.thumbnail_square);
    case opt_bps: {
        long bps = 0;
        if (!whole_number(optarg, 1, 100000000, bps)) return false;
        options.bps.push_back(static_cast<unsigned>(bps));
        return true;
    }
    case 'h': options.help = true; return true;
    case 'V': options.version = true; return true;
    }
    return false;
}

// Only digits count, so a sign or a unit makes the text an ordinary name. The empty text is ruled
// out first, as the loop would accept it.
bool looks_like_number(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// The option's name as a message shows it: "-j" or "--columns".
std::string option_name(int option) {
    // The letter is preferred when there is one, whichever spelling was typed: "--jobs x" is
    // reported as -j.
    if (option < 256) return std::string("-") + static_cast<char>(option);
    for (const struct option& known : long_options)
        if (known.name != nullptr && known.val == option) return std::string("--") + known.name;
    return "?";
}

// The kind of file an extension of -o's name says that no format writes
// (a picture or a document), or null.
const char* unwritten_kind(const std::string& path) {
    static constexpr std::pair<std::string_view, const char*> kinds[] = {
        {"jpg", "a JPEG picture"}, {"jpeg", "a JPEG picture"}, {"gif", "a GIF picture"},
        {"webp", "a WebP picture"}, {"bmp", "a BMP picture"},  {"tif", "a TIFF picture"},
        {"tiff", "a TIFF picture"}, {"pdf", "a PDF document"},
    };
    // A dot before the last slash belongs to a folder's name, so "art.gif/page" has no extension,
    // while "art/Page.JPG" is read as "jpg" after lowering its letters.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string extension = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 may have as plain char.
    for (char& letter : extension) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (const auto& [known, kind] : kinds)
        if (extension == known) return kind;
    return nullptr;
}

// The formats -t lists, or the one -o's name asks for.
bool settle_formats(ConvertOptions& options, const std::optional<std::string>& to, std::string& error) {
    // The first source that applies decides: the -t list, a thumbnail without -O (which leaves the
    // list empty), the gallery's formats for --index, the extension of -o, and last the first
    // known format. The thumbnail and the index page themselves are added later, by
    // parse_convert_options().
    if (to) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = to->find(',', start);
            const std::string name = to->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const Format* format = format_named(name);
            if (format == nullptr) {
                error = "unknown format: '" + escaped_name(name) + "' (" + format_names() + ")";
                return false;
            }
            // A format named twice is kept once, at its first place: "png,svg,png" gives png and
            // svg. Comparing pointers is enough for formats found by the same lookup.
            if (std::find(options.formats.begin(), options.formats.end(), format) == options.formats.end()) {
                options.formats.push_back(format);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else if (options.thumbnail > 0 && !options.directory) {
        // The thumbnail is the one output, whatever -o's extension.
    } else if (options.index) {
        options.formats = gallery_formats();
    } else if (options.output && *options.output != "-") {
        // Only a name given without -t comes this way, so "-o art.gif" is refused while "-t png -o
        // art.gif" is accepted.
        if (const char* kind = unwritten_kind(*options.output)) {
            error = escaped_name(*options.output) + ": " + kind + " is no format written here (" + format_names() +
                    "); -t FORMAT writes one under this name";
            return false;
        }
        options.formats.push_back(&format_of_path(*options.output));
    } else {
        // Reached with neither -t nor --index when the output is -O, "-o -" or nothing at all.
        options.formats.push_back(&formats().front());
    }
    return true;
}

// The options that cannot go together, or that need another.
bool check_combinations(ConvertOptions& options, std::string& error) {
    // Sets the message and returns false, so that each rule below is a single return. The rules
    // stop at the first one broken, and some lines between them fill in values that later rules
    // and the caller read, so their order matters.
    auto refuse = [&error](const char* why) {
        error = why;
        return false;
    };
    if (options.output && options.directory) return refuse("-o and -O cannot be used together");
    // settle_formats() leaves the list empty for a lone thumbnail, so a format found here can only
    // have come from -t.
    if (options.thumbnail > 0 && !options.directory && !options.formats.empty())
        return refuse("--thumbnail without -O writes the thumbnail alone; leave -t out, or use -O DIR");
    if (options.index && !options.directory) return refuse("--index needs -O DIR");
    if (options.index_title && !options.index) return refuse("--index-title titles the index; add --index");
    if ((options.hidden || !options.excludes.empty()) && !options.recursive)
        return refuse(options.hidden ? "--hidden is a rule of the walk; add -r" : "--exclude is a rule of the walk; add -r");
    // --index passes because it brings a thumbnail of its own; the next step gives it the default
    // width. That step has to follow this rule and the one above, which ask whether --thumbnail
    // was given.
    if (options.thumbnail_square && options.thumbnail == 0 && !options.index)
        return refuse("--thumbnail-crop shapes the thumbnail; add --thumbnail WIDTH");
    if (options.index && options.thumbnail == 0) options.thumbnail = index_thumbnail_size;
    // none_of is true for an empty list, so --replay with a lone thumbnail is refused as well.
    if (options.replay_ms && std::none_of(options.formats.begin(), options.formats.end(),
                                          [](const Format* format) { return format->write_replay != nullptr; }))
        return refuse("--replay is a kind of apng output; add -t apng");
    if (options.output && options.formats.size() > 1) return refuse("-o writes one format; use -O DIR for several");
    // Several formats without -O are let through unless one of them is written per batch.
    if (!options.directory && options.formats.size() > 1 &&
        std::any_of(options.formats.begin(), options.formats.end(), [](const Format* f) { return f->per_batch(); }))
        return refuse("a report goes to standard output alone; use -O DIR for it and other formats");
    if (options.split_pages && !options.directory)
        return refuse(options.output ? "--split-pages cannot be used with -o; use -O DIR" : "--split-pages needs -O DIR");
    // A canvas that was not chosen passes and is set to `all` just below, so --split-pages alone
    // is enough; --canvas screen or page contradicts it.
    if (options.split_pages && options.canvas && *options.canvas != CanvasKind::all)
        return refuse("--split-pages splits the all canvas");
    if (options.split_pages) options.canvas = CanvasKind::all;
    if (options.update && !options.directory && !options.output) return refuse("-u needs -o or -O");
    // Standard input is the default only when no list of names was given either; with --files-from
    // the names are left to that list.
    if (options.inputs.empty() && !options.files_from) options.inputs.emplace_back("-");
    // Counts "-" among the arguments and as the --files-from list, so "- -" and "--files-from - -"
    // both come to 2 and are refused. Names inside the list are not counted here, as it has not
    // been read.
    const long standard_inputs = std::count(options.inputs.begin(), options.inputs.end(), "-") +
                                 (options.files_from && *options.files_from == "-" ? 1 : 0);
    if (standard_inputs > 1) return refuse("standard input can be read only once");
    return true;
}

}  // namespace

// Gives no value and a message in `error` at the first thing refused. The whole command line is
// scanned before --help or --version takes effect, so a bad option beside them is still an error.
// With either of them the options return early, with no formats settled and no combinations
// checked.
std::optional<ConvertOptions> parse_convert_options(int argc, char** argv, std::string& error) {
    ConvertOptions options;
    std::optional<std::string> to;
    // Silences getopt's own messages; refused_option() words them instead.
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again
    for (int option; (option = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1;) {
        if (option == '?' || option == ':') {
            error = refused_option(argc, argv);
            return std::nullopt;
        }
        // Tested ahead of take_option(), which would store an empty name without complaint.
        if ((option == 'o' || option == 'O') && *optarg == '\0') {
            error = option == 'o' ? "-o needs a file name (- for standard output)" : "-O needs a folder name";
            return std::nullopt;
        }
        // --replay's value is joined to it: one that follows apart would be an input.
        if (option == opt_replay && optarg == nullptr && optind < argc && looks_like_number(argv[optind])) {
            error = std::string("--replay takes its value joined: --replay=") + argv[optind] + " (not '" +
                    argv[optind] + "', which would be read as an input)";
            return std::nullopt;
        }
        // Kept out of take_option() because parse_check_rules() fills in `error` itself, where a
        // false from there would get the general message about an invalid value.
        if (option == opt_check) {
            if (!parse_check_rules(optarg, options.checks, error)) return std::nullopt;
            continue;
        }
        if (!take_option(option, options, to)) {
            // Only an option that has a value can be refused, so optarg is not null here.
            error = "invalid value for " + option_name(option) + ": '" + escaped_name(optarg) + "'";
            return std::nullopt;
        }
    }
    // Options may follow names, as with GNU tools; after "--" all are names.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    if (options.help || options.version) return options;
    // The formats come first, since the combination rules look at them; the second call does not
    // run when the first fails.
    if (!settle_formats(options, to, error) || !check_combinations(options, error)) return std::nullopt;

    // A per-batch format (the report) is written once, after the inputs.
    for (const Format* format : options.formats) (format->per_batch() ? options.batch_outputs : options.outputs).push_back(format);
    // The default rate applies only when no --bps was given; it is not added to the given ones.
    if (options.bps.empty()) options.bps.push_back(default_bps);
    // The width may come from --thumbnail or from the default that check_combinations() sets for
    // --index, so an index always has thumbnails among its per-input outputs. Both additions
    // follow the loop above, which puts them after the formats chosen by name.
    if (options.thumbnail > 0) options.outputs.push_back(&format_chosen_by(ChosenBy::thumbnail_option));
    if (options.index) options.batch_outputs.push_back(&format_chosen_by(ChosenBy::index_option));
    return options;
}

// Lists the spellings from the parser's own tables: first the long options, each with its letter
// or '\0' when it has none, then the letters that no long option shares, with an empty name. In
// the present tables those are -o and -O.
std::vector<OptionSpelling> convert_option_spellings() {
    std::vector<OptionSpelling> spellings;
    for (const struct option& known : long_options) {
        if (known.name == nullptr) break;
        const char letter = known.val < 256 ? static_cast<char>(known.val) : '\0';
        spellings.push_back({known.name, letter, known.has_arg});
    }
    for (const char* letter = short_options; *letter != '\0'; ++letter) {
        // A colon marks the letter before it as taking a value and is no option itself. Looking
        // one character ahead is within bounds even at the last letter, where it meets the
        // string's end.
        if (*letter == ':') continue;
        const bool named = std::any_of(spellings.begin(), spellings.end(),
                                       [letter](const OptionSpelling& spelling) { return spelling.letter == *letter; });
        if (!named) spellings.push_back({"", *letter, letter[1] == ':' ? required_argument : no_argument});
    }
    return spellings;
}

}  // namespace varnook
