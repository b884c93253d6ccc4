#include "convert/formats/html.h"

#include <array>
#include <cstring>
#include <string>

#include "console/glyphs.h"
#include "console/palette.h"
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

void append_style(const Look& look, const std::string& url, std::string& out) {
    out += "<style>\n";
    if (!url.empty()) {
        out += "@font-face{font-family:\"varnook-cells\";src:url(\"";
        out += url;
        out += "\")}\n";
    }
    out += "body{margin:0;background:#000}\n"
           "pre.vn{display:inline-block;margin:0;padding:0;white-space:pre;font-family:";
    if (!url.empty()) out += "\"varnook-cells\",";
    out += "\"DejaVu Sans Mono\",monospace;font-size:16px;line-height:1;color:#aaaaaa;background:";
    out += look.transparent ? "transparent" : "#000000";
    out += "}\n";
    for (int colour = 0; colour < 16; ++colour) {
        out += ".f";
        out += hex_digit(static_cast<unsigned>(colour));
        out += "{color:";
        append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)], false);
        out += "}\n";
    }
    for (int colour = 0; colour < (look.ice ? 16 : 8); ++colour) {
        out += ".b";
        out += hex_digit(static_cast<unsigned>(colour));
        out += "{background-color:";
        if (look.transparent && colour == 0) out += "transparent";
        else append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)], false);
        out += "}\n";
    }
    out += "@keyframes vn-blink{50%{color:transparent}}\n.k{animation:vn-blink ";
    out += blink_animation();
    out += "}\n@media (prefers-reduced-motion:reduce){.k{animation:none}}\n</style>\n";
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

void append_pre(const Canvas& canvas, bool ice, std::string& out) {
    static const std::array<std::array<std::string, 256>, 2> tags = [] {
        std::array<std::array<std::string, 256>, 2> table;
        for (int value = 0; value < 256; ++value) {
            table[0][static_cast<std::size_t>(value)] = span_tag(CellAttribute{static_cast<std::uint8_t>(value)}, false);
            table[1][static_cast<std::size_t>(value)] = span_tag(CellAttribute{static_cast<std::uint8_t>(value)}, true);
        }
        return table;
    }();
    static const std::array<Piece, 256> glyphs = [] {
        std::array<Piece, 256> table{};
        for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = piece_of(html_glyphs[byte]);
        return table;
    }();
    const auto& tag = tags[ice ? 1 : 0];

    // Room for the most the rows can take, then the cells written by pointer.
    const std::size_t runs = attribute_runs(canvas);
    constexpr std::string_view open = "<pre class=\"vn\">", close = "</span>", end = "</pre>";
    const std::size_t start = out.size();
    out.resize(start + open.size() + canvas.cells.size() * 6 + runs * (tag[0x80].size() + close.size()) +
               static_cast<std::size_t>(canvas.rows) + end.size() + sizeof(Piece::bytes));
    char* at = out.data() + start;
    auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    put(open);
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
}

}  // namespace

void write_html(const Canvas& canvas, const Look& look, OutputSink& sink) {
    std::string& out = sink.bytes();
    if (look.fragment) {
        append_pre(canvas, look.ice, out);
        out += '\n';
        return;
    }
    const std::string url = inert_url(look.font_url);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; form-action 'none'; style-src 'unsafe-inline'";
    if (!url.empty()) {
        out += "; font-src ";
        out += font_source(url);
    }
    out += "\">\n<title>";
    append_markup_text(escaped_name(look.title), out);
    out += "</title>\n";
    append_style(look, url, out);
    out += "</head>\n<body>\n";
    append_pre(canvas, look.ice, out);
    out += "\n</body>\n</html>\n";
}

}  // namespace varnook
