/*
 * Keeps the output formats in one constant table and answers lookups by scanning it in row order,
 * where the first match wins. Lookups by name or extension consider just the rows that -t chooses;
 * the others are reached through their own option. The pointers, references and span handed out
 * refer to the table itself, so they stay valid until the program ends.
 */
#include "convert/formats/table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "convert/formats/ans.h"
#include "convert/formats/apng.h"
#include "convert/formats/html.h"
#include "convert/formats/png.h"
#include "convert/formats/report.h"
#include "convert/formats/svg.h"
#include "convert/formats/thumbnail.h"
#include "convert/formats/utf8.h"

namespace varnook {
namespace {

constexpr CanvasKind page = CanvasKind::page;

// Fields left out at a row's end take their defaults from Format, so setting a late one such as
// the page rank means spelling out those before it, nullptr for writers the row lacks. The first
// row is also the fallback of format_of_path. The array's size must match the rows: a number too
// large would compile and add an empty row.
const std::array<Format, 10> table{{
    // name, extension, other extension, description, chosen by, font, canvas, split, writers
    {"utf8", "utf8", "", "UTF-8 text with colours, for terminals", ChosenBy::to, false, CanvasKind::all, true,
     write_utf8},
    {"ans", "ans", "", "CP437 .ANS with a SAUCE record", ChosenBy::to, false, page, true, write_ans},
    // binary, gallery, page rank
    {"html", "html", "htm", "a self-contained HTML page", ChosenBy::to, false, page, true, write_html, nullptr,
     nullptr, false, true, 1},
    {"svg", "svg", "", "SVG, the glyphs drawn and as text", ChosenBy::to, true, page, true, write_svg, nullptr,
     nullptr, false, false, 2},
    {"png", "png", "", "PNG", ChosenBy::to, true, page, true, write_png, nullptr, nullptr, true, true, 3},
    {"apng", "apng", "", "animated PNG: blinking, or a replay (--replay)", ChosenBy::to, true, page, true,
     write_apng, write_apng_replay, nullptr, true},
    {"thumbnail", "thumb.png", "", "a thumbnail", ChosenBy::thumbnail_option, true, page, false, write_thumbnail,
     nullptr, nullptr, true},
    // written once per batch: a record per input
    {"report", "tsv", "", "the report: a tab-separated line per input", ChosenBy::to, false, page, false, nullptr,
     nullptr, write_report_tsv},
    {"report-json", "jsonl", "", "the report as JSON Lines", ChosenBy::to, false, page, false, nullptr, nullptr,
     write_report_json, false, false, 0, "report"},
    {"index", "html", "", "the index page", ChosenBy::index_option, false, page, false, nullptr, nullptr,
     write_index_page},
}};

// Sizes are compared first because std::equal reads as many characters from b as a has. The lambda
// takes unsigned char since std::tolower is undefined for negative values other than EOF.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::span<const Format> formats() { return table; }

const Format* format_named(std::string_view name) {
    for (const Format& format : table)
        if (format.chosen_by == ChosenBy::to && same_letters(format.name, name)) return &format;
    return nullptr;
}

const Format& format_of_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "out.d/file" has no extension and gets the
    // first row.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view extension = path.substr(dot + 1);
        for (const Format& format : table) {
            if (format.chosen_by != ChosenBy::to) continue;
            if (same_letters(extension, format.extension) ||
                (!format.other_extension.empty() && same_letters(extension, format.other_extension)))
                return format;
        }
    }
    return table.front();
}

const Format& format_chosen_by(ChosenBy option) {
    // Dereferenced without a check, so each value of ChosenBy must keep a row in the table.
    return *std::find_if(table.begin(), table.end(), [option](const Format& f) { return f.chosen_by == option; });
}

std::string format_names() {
    std::string names;
    for (const Format& format : table) {
        if (format.chosen_by != ChosenBy::to) continue;
        if (!names.empty()) names += ", ";
        names += format.name;
    }
    return names;
}

std::vector<const Format*> gallery_formats() {
    std::vector<const Format*> chosen;
    for (const Format& format : table)
        if (format.chosen_by == ChosenBy::to && format.gallery) chosen.push_back(&format);
    return chosen;
}

const Format* page_format(const std::vector<const Format*>& written) {
    const Format* best = nullptr;
    for (const Format* format : written) {
        // Rank 0 is passed over, and on equal ranks the earlier entry stays: png (3), svg (2) and
        // utf8 (0) give svg.
        if (format->page_rank != 0 && (best == nullptr || format->page_rank < best->page_rank)) best = format;
    }
    return best;
}

}  // namespace varnook
