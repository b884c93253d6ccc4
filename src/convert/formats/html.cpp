#include "convert/formats/html.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/formats/index_page.h"
#include "convert/formats/text.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

// A URL with every byte that could end a CSS string or a policy's source
// list, or that is no printable ASCII, percent-encoded.
std::string inert_url(std::string_view url) {
    std::string safe;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte > 0x20 && byte < 0x7F && byte != '"' && byte != '\'' && byte != '\\' && byte != '(' &&
                           byte != ')' && byte != ';' && byte != ',' && byte != '<' && byte != '>' && byte != '`' &&
                           byte != '{' && byte != '}';
        if (plain) {
            safe += c;
        } else {
            safe += '%';
            append_hex_byte(safe, byte, true);
        }
    }
    return safe;
}

// Where a font at `url` may come from, for the content-security policy.
std::string font_source(const std::string& url) {
    if (url.starts_with("data:")) return "data:";
    if (url.starts_with("https://") || url.starts_with("http://")) return url;
    return "'self'";
}

// The advance of the page's font (DejaVu Sans Mono, 1233 of 2048 units to
// the em) at 16 pixels, in 1/1000 pixel: the art's width for the viewport.
constexpr long cell_width_millipixels = 9633;

// The page's rules: the cells' font at 16 pixels, its rows as tall as its
// glyph box (line-height normal: ascent and descent with no line gap, so
// that a row's backgrounds neither reach into the next nor leave a gap),
// the palette, the blink, and the text for screen readers.
void append_rules(const Look& look, const std::string& url, int backgrounds, std::string& out) {
    if (!url.empty()) {
        out += "@font-face{font-family:\"varnook-cells\";src:url(\"";
        out += url;
        out += "\");line-gap-override:0%}\n";
    }
    out += "body{margin:0;background:#000}\n"
           "pre.vn,.vn-text{margin:0;padding:0;white-space:pre;font-family:";
    if (!url.empty()) out += "\"varnook-cells\",";
    out += "\"DejaVu Sans Mono\",monospace;font-size:16px;line-height:normal}\n"
           "pre.vn{display:inline-block;vertical-align:top;color:#aaaaaa;background:";
    out += look.transparent ? "transparent" : "#000000";
    out += "}\n"
           "details.vn-text-box{color:#aaaaaa;background:#000000;font-family:\"DejaVu Sans Mono\",monospace}\n";
    for (int colour = 0; colour < 16; ++colour) {
        out += ".f";
        out += hex_digit(static_cast<unsigned>(colour));
        out += "{color:";
        append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)], false);
        out += "}\n";
    }
    for (int colour = 0; colour < backgrounds; ++colour) {
        out += ".b";
        out += hex_digit(static_cast<unsigned>(colour));
        out += "{background-color:";
        if (look.transparent && colour == 0) out += "transparent";
        else append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)], false);
        out += "}\n";
    }
    out += "@keyframes vn-blink{50%{color:transparent}}\n.k{animation:vn-blink ";
    out += blink_animation();
    out += "}\n@media (prefers-reduced-motion:reduce){.k{animation:none}}\n";
}

// Each byte's glyph as the page's text: UTF-8, the markup characters as
// character references.
const std::array<std::string_view, 256> html_glyphs = [] {
    std::array<std::string_view, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8);
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\''] = "&#39;";
    return table;
}();

// The opening tag of a run in each attribute.
std::string span_tag(CellAttribute attribute, bool ice) {
    const CellColours colours = colours_of(attribute, ice);
    std::string tag = "<span class=\"f";
    tag += hex_digit(static_cast<unsigned>(colours.foreground));
    tag += " b";
    tag += hex_digit(static_cast<unsigned>(colours.background));
    if (colours.blink) tag += " k";
    tag += "\">";
    return tag;
}

// The art as one image for assistive technology, named `label`, and its
// text as plain rows that a screen reader reaches below it.
void append_art(const Canvas& canvas, bool ice, std::string_view label, std::string& out) {
    // The opening tags with and without iCE, and the longest of them.
    struct Tags {
        std::array<std::array<std::string, 256>, 2> table;
        std::size_t longest = 0;
    };
    static const Tags tags = [] {
        Tags made;
        for (int value = 0; value < 256; ++value) {
            for (const bool ice_colours : {false, true}) {
                std::string& tag = made.table[ice_colours ? 1 : 0][static_cast<std::size_t>(value)];
                tag = span_tag(CellAttribute{static_cast<std::uint8_t>(value)}, ice_colours);
                made.longest = std::max(made.longest, tag.size());
            }
        }
        return made;
    }();
    static const PieceTable glyphs = piece_table([](std::uint8_t byte) { return html_glyphs[byte]; });
    const auto& tag = tags.table[ice ? 1 : 0];

    // Room for the most the rows can take, then the cells written by pointer.
    const std::size_t runs = attribute_runs(canvas);
    constexpr std::string_view close = "</span>", end = "</pre>";
    out += "<pre class=\"vn\" role=\"img\" aria-label=\"";
    append_markup_text(label, out);
    out += "\">";
    const std::size_t start = out.size();
    out.resize(start + canvas.cells.size() * glyphs.longest + runs * (tags.longest + close.size()) +
               static_cast<std::size_t>(canvas.rows) + end.size() + sizeof(Piece::bytes));
    char* at = out.data() + start;
    auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        int column = 0;
        while (column < canvas.columns) {
            const CellAttribute attribute = cells[column].attribute;
            put(tag[attribute.value]);
            for (; column < canvas.columns && cells[column].attribute == attribute; ++column) {
                at = put_piece(at, glyphs[cells[column].character]);
            }
            put(close);
        }
        *at++ = '\n';
    }
    put(end);
    out.resize(static_cast<std::size_t>(at - out.data()));

    // The text: each row without its trailing blanks, blank rows kept.
    out += "\n<details class=\"vn-text-box\"><summary>Text</summary><div class=\"vn-text\">";
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        int length = canvas.columns;
        while (length > 0 && glyph_is_blank(cells[length - 1].character)) --length;
        for (int column = 0; column < length; ++column) out += html_glyphs[cells[column].character];
        if (row + 1 < canvas.rows) out += '\n';
    }
    out += "</div></details>";
}

// The links of a page of several to the first, previous, next and last of
// its input's (those there are), above the art, in the reader's own font:
// they wrap on a screen narrower than their line.
void append_page_links(const PageLinks& pages, std::string& out) {
    out += "<nav class=\"vn-pages\" aria-label=\"Pages\">";
    const auto link = [&out](const std::string& name, std::string_view rel, std::string_view text) {
        if (name.empty()) return;
        out += "<a href=\"";
        out += relative_url(name);
        out += '"';
        if (!rel.empty()) {
            out += " rel=\"";
            out += rel;
            out += '"';
        }
        out += '>';
        out += text;
        out += "</a>\n";
    };
    link(pages.first, "", "First");
    link(pages.previous, "prev", "Previous");
    out += "<span aria-current=\"page\">";
    out += page_place(pages);
    out += "</span>\n";
    link(pages.next, "next", "Next");
    link(pages.last, "", "Last");
    out += "</nav>\n";
}

}  // namespace

void write_html(const Canvas& canvas, const Look& look, OutputSink& sink) {
    std::string& out = sink.bytes();
    const std::string label = escaped_name(look.alt);
    if (look.fragment) {
        append_art(canvas, look.ice, label, out);
        out += '\n';
        return;
    }
    const std::string url = inert_url(look.font_url);
    out += "<!DOCTYPE html>\n<html lang=\"";
    append_markup_text(look.lang, out);
    out += "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=";
    // The art's width, so that a narrow screen shows it whole, scaled.
    append_decimal(out, (static_cast<long>(canvas.columns) * cell_width_millipixels + 999) / 1000);
    out += "\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; form-action 'none'; style-src 'unsafe-inline'";
    if (!url.empty()) {
        out += "; font-src ";
        out += font_source(url);
    }
    out += "\">\n<title>";
    append_markup_text(escaped_name(look.shown_title()), out);
    out += "</title>\n<style>\n";
    append_rules(look, url, look.ice ? 16 : 8, out);
    const bool paged = look.pages.count > 1;
    if (paged) {
        out += "nav.vn-pages{display:flex;flex-wrap:wrap;gap:.25em 1em;padding:.5em;"
               "font:16px/1.5 sans-serif;color:#cccccc}\n"
               "nav.vn-pages a{color:#99ccff}\n";
    }
    out += "</style>\n</head>\n<body>\n";
    if (paged) append_page_links(look.pages, out);
    append_art(canvas, look.ice, label, out);
    out += "\n</body>\n</html>\n";
}

void write_html_style(const Look& look, OutputSink& sink) {
    // Every background, since the pages it serves may or may not be iCE.
    append_rules(look, inert_url(look.font_url), 16, sink.bytes());
}

}  // namespace varnook
