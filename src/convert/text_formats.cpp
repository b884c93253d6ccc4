/*
 * Turns a canvas into text formats: UTF-8 with terminal colour sequences, single-byte text with
 * the same kind of sequences and a SAUCE record, and HTML as a page or a fragment. Each writer
 * appends to the caller's string and walks the cells row by row, spending bytes on colour only
 * where the attribute changes. The UTF-8 and HTML writers first count those changes, grow the
 * string to the most the rows can take, write through a raw pointer and cut the string to what was
 * used. Their room estimates and their writing loops therefore have to be changed together.
 */
#include "convert/text_formats.h"

#include <array>
#include <cctype>
#include <cstring>

#include "console/console.h"
#include "console/glyphs.h"
#include "console/decimal.h"
#include "console/palette.h"

namespace varnook {
namespace {

// The SGR parameters that set a colour, each starting with ';'.
void append_colour(std::string& out, int pc, bool background, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::direct: {
        const Rgb rgb = pc_palette[static_cast<std::size_t>(pc)];
        out += background ? ";48;2;" : ";38;2;";
        append_decimal(out, rgb.red);
        out += ';';
        append_decimal(out, rgb.green);
        out += ';';
        append_decimal(out, rgb.blue);
        break;
    }
    case ColourDepth::indexed256:
        out += background ? ";48;5;" : ";38;5;";
        append_decimal(out, nearest_of_256(pc));
        break;
    case ColourDepth::named16: {
        const int ansi = ansi_colour(pc);
        // Bright colours have their own ranges: ANSI colour 12 as a background gives 100 + 4 =
        // 104, and colour 3 as a foreground gives 30 + 3 = 33.
        const int base = ansi >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
        out += ';';
        append_decimal(out, base + (ansi & 7));
        break;
    }
    }
}

// A blank in another attribute does not count, since its background may show and has to be
// written.
bool trailing_blank(const ScreenCell& cell) {
    return glyph_is_blank(cell.character) && cell.attribute == start_up_attribute;
}

// A short piece of text in a fixed slot, so that it is copied with one
// store of eight bytes whatever its length.
struct Piece {
    char bytes[8];
    std::size_t length;
};

Piece piece_of(std::string_view text) {
    Piece piece{};
    // The text may be at most eight bytes long; the rest of the slot stays zero and is overwritten
    // or cut off after the copy.
    std::memcpy(piece.bytes, text.data(), text.size());
    piece.length = text.size();
    return piece;
}

constexpr std::array<std::uint8_t, 256> ans_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
    table[0] = ' ';     // NUL, dropped by many readers: blank
    table[7] = 0xF9;    // bullet: bullet operator
    table[8] = 0xDB;    // inverse bullet: full block
    table[9] = 'o';     // white circle
    table[10] = 0xDB;   // inverse white circle: full block
    table[12] = '+';    // female sign (form feed)
    table[13] = 14;     // eighth note: beamed notes
    table[26] = 16;     // right arrow: right-pointing pointer
    table[27] = 17;     // left arrow: left-pointing pointer
    return table;
}();

}  // namespace

// Tries each candidate and keeps the one with the smallest squared RGB distance. Entries 0 to 15
// are left out because terminals let the user change them. For 170,170,170 the nearest cube entry
// is 145 (175 each, distance 75), but grey 248 (168 each, distance 12) wins.
int nearest_of_256(int pc) {
    const Rgb want = pc_palette[static_cast<std::size_t>(pc)];
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_distance = -1;
    for (int index = 16; index < 256; ++index) {
        int r, g, b;
        if (index < 232) {
            // The cube counts blue fastest, then green, then red: index 208 gives 192, so the
            // levels 5, 2 and 0, which are 255, 135 and 0.
            const int cube = index - 16;
            r = levels[cube / 36];
            g = levels[(cube / 6) % 6];
            b = levels[cube % 6];
        } else {
            r = g = b = 8 + 10 * (index - 232);
        }
        const long distance = (r - want.red) * (r - want.red) + (g - want.green) * (g - want.green) +
                              (b - want.blue) * (b - want.blue);
        // The negative start value lets the first candidate in; after that a tie keeps the lower
        // index.
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = index;
        }
    }
    return best;
}

void write_utf8(const Canvas& canvas, const Utf8Options& options, std::string& out) {
    // Built once, on the first call, and only read afterwards.
    static const std::array<Piece, 256> glyphs = [] {
        std::array<Piece, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            table[static_cast<std::size_t>(byte)] = piece_of(glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8));
        }
        return table;
    }();
    constexpr std::string_view row_end = "\x1b[0m\n";
    // The longest selection: ESC [ 0 ; 38;2;RRR;GGG;BBB ; 48;2;RRR;GGG;BBB ; 5 m.
    constexpr std::size_t longest_selection = 48;
    // Counts the places where the loop below may write a selection: the first cell of each row and
    // each cell whose attribute differs from the one before it.
    std::size_t runs = 0;
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        for (int column = 0; column < canvas.columns; ++column) {
            runs += column == 0 || cells[column].attribute != cells[column - 1].attribute ? 1 : 0;
        }
    }
    const std::size_t start = out.size();
    // Three bytes are allowed for each cell's glyph. The extra slot at the end is needed because a
    // glyph copy stores eight bytes even when the glyph is one byte long.
    out.resize(start + canvas.cells.size() * 3 + runs * longest_selection +
               static_cast<std::size_t>(canvas.rows) * row_end.size() + sizeof(Piece::bytes));
    char* at = out.data() + start;
    std::string parameters;
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        // Each row ends in a reset, so nothing of the pen carries over and the first cell states
        // its colours in full.
        bool known = false;  // after the reset, the terminal's own colours
        CellColours pen;
        CellAttribute last{};
        for (int column = 0; column < canvas.columns; ++column) {
            const CellAttribute attribute = cells[column].attribute;
            if (!known || attribute != last) {
                const CellColours colours = colours_of(attribute, options.ice);
                // Blink is only ever turned off by a reset, which also drops both colours, so they
                // have to be stated again.
                const bool reset = !known || (pen.blink && !colours.blink);
                // The terminal's own background is what the reset leaves.
                const bool own_background = options.default_background && colours.background == 0;
                // Each parameter brings its own leading semicolon, and the first one is dropped
                // when copying. At a row start, light grey in 16 colours on the terminal's own
                // background collects ;0;37 and is sent as ESC[0;37m.
                parameters.assign(reset ? ";0" : "");
                if (reset || colours.foreground != pen.foreground)
                    append_colour(parameters, colours.foreground, false, options.colours);
                // After a reset the terminal's own background is already in place and needs no
                // parameter; without a reset only a change counts.
                if (reset ? !own_background : colours.background != pen.background) {
                    if (own_background) parameters += ";49";
                    else append_colour(parameters, colours.background, true, options.colours);
                }
                if (colours.blink && (reset || !pen.blink)) parameters += ";5";
                // The list is empty when a new attribute comes out with the colours and blink the
                // pen already has; then no sequence is written.
                if (parameters.size() > 1) {
                    *at++ = '\x1b';
                    *at++ = '[';
                    std::memcpy(at, parameters.data() + 1, parameters.size() - 1);
                    at += parameters.size() - 1;
                    *at++ = 'm';
                }
                pen = colours;
                last = attribute;
                known = true;
            }
            const Piece& glyph = glyphs[cells[column].character];
            // The copy has a fixed size, but the pointer moves by the true length, so the next
            // write covers the surplus bytes.
            std::memcpy(at, glyph.bytes, sizeof glyph.bytes);
            at += glyph.length;
        }
        std::memcpy(at, row_end.data(), row_end.size());
        at += row_end.size();
    }
    // Drops the unused part of the estimate, along with the surplus of the last copy.
    out.resize(static_cast<std::size_t>(at - out.data()));
}

std::uint8_t ans_byte(std::uint8_t character) { return ans_bytes[character]; }

// Keeps a model of the reader's pen and writes just the parameters that take it from one cell's
// attribute to the next. Blank row ends are left out. The fields come by value, so filling in the
// size and flags does not touch the caller's copy.
void write_ans(const Canvas& canvas, bool ice, SauceFields fields, std::string& out) {
    // The reader's pen: colours 0-7, bright (SGR 1) and blink (SGR 5, a
    // bright background to a reader in iCE mode).
    struct Pen {
        int foreground = 7;
        int background = 0;
        bool bright = false;
        bool blink = false;
        bool operator==(const Pen&) const = default;
    };
    const std::size_t start = out.size();
    // Puts the reader into the state that a default Pen describes, whatever was shown before.
    out += "\x1b[0m";
    Pen pen;
    bool after_full_row = false;
    for (int row = 0; row < canvas.rows; ++row) {
        // Shortened to the last cell that shows something; the line break takes the place of the
        // rest.
        int length = canvas.columns;
        while (length > 0 && trailing_blank(canvas.cell(length - 1, row))) --length;
        if (length == 0 && after_full_row) {
            // A reader that wraps only when the next character comes must
            // still see the row that the full one ended.
            if (!(pen == Pen{})) {
                // The space must not carry the colours left over from the full row.
                out += "\x1b[0m";
                pen = Pen{};
            }
            out += ' ';
        }
        for (int column = 0; column < length; ++column) {
            const ScreenCell& cell = canvas.cell(column, row);
            const int value = cell.attribute.value;
            // Splits the attribute byte: 0x9E gives foreground 6, background 1, bright and
            // blinking.
            Pen want{value & 7, (value >> 4) & 7, (value & 8) != 0, (value & 0x80) != 0};
            if (!(want == pen)) {
                out += "\x1b[";
                // Bright and blink are only switched off by a full reset. Going from 0x1F to 0x17
                // therefore writes 0 and then background 1 again, while foreground 7 is the
                // default and needs nothing.
                const bool reset = (pen.bright && !want.bright) || (pen.blink && !want.blink);
                bool first = true;
                auto parameter = [&](int number) {
                    if (!first) out += ';';
                    append_decimal(out, number);
                    first = false;
                };
                if (reset) {
                    parameter(0);
                    // The model has to follow the reset, or the comparisons below would miss the
                    // colours it dropped.
                    pen = Pen{};
                }
                if (want.bright && !pen.bright) parameter(1);
                if (want.blink && !pen.blink) parameter(5);
                if (want.foreground != pen.foreground) parameter(30 + ansi_colour(want.foreground));
                if (want.background != pen.background) parameter(40 + ansi_colour(want.background));
                out += 'm';
                pen = want;
            }
            out += static_cast<char>(ans_bytes[cell.character]);
        }
        // A row written to its last column makes the reader wrap by itself, so a line break here
        // would add an empty line. The pen is kept across such a row.
        after_full_row = length == canvas.columns;
        if (!after_full_row) {
            // Resets before the break, so that the cells left out and any lines scrolled in do not
            // take on the last background.
            if (!(pen == Pen{})) {
                out += "\x1b[0m";
                pen = Pen{};
            }
            out += "\r\n";
        }
    }
    if (!(pen == Pen{})) out += "\x1b[0m";
    fields.columns = canvas.columns;
    fields.rows = canvas.rows;
    fields.non_blink = ice;
    // Taken before the record is appended and counted from start, so neither the record nor what
    // the string held earlier is included.
    fields.file_size = static_cast<std::uint32_t>(out.size() - start);
    append_sauce(fields, out);
}

std::string cp437_to_utf8(std::string_view text) {
    std::string utf8;
    for (const char byte : text) utf8 += glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8);
    return utf8;
}

void append_markup_text(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // The bytes EF BF BE and EF BF BF are U+FFFE and U+FFFF, which XML 1.0 does not allow;
            // U+FFFD takes their place. A sequence cut short by the end of the text is copied as
            // it is.
            if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                out += "\xEF\xBF\xBD";
                // The loop's own increment steps over the third byte.
                i += 2;
            } else {
                out += c;
            }
            break;
        }
    }
}

}  // namespace varnook

namespace varnook {
namespace {

constexpr char hex_digit[] = "0123456789abcdef";

void append_hex_colour(std::string& out, const Rgb& rgb) {
    out += '#';
    for (const std::uint8_t part : {rgb.red, rgb.green, rgb.blue}) {
        out += hex_digit[part >> 4];
        out += hex_digit[part & 15];
    }
}

// A URL with every byte that could end a CSS string or a policy's source
// list, or that is no printable ASCII, percent-encoded.
std::string inert_url(std::string_view url) {
    std::string safe;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // The percent sign counts as plain, so a URL that is already encoded is not encoded twice.
        // A space becomes %20 and an opening parenthesis %28.
        const bool plain = byte > 0x20 && byte < 0x7F && byte != '"' && byte != '\'' && byte != '\\' && byte != '(' &&
                           byte != ')' && byte != ';' && byte != ',' && byte != '<' && byte != '>' && byte != '`' &&
                           byte != '{' && byte != '}';
        if (plain) {
            safe += c;
        } else {
            safe += '%';
            safe += static_cast<char>(std::toupper(hex_digit[byte >> 4]));
            safe += static_cast<char>(std::toupper(hex_digit[byte & 15]));
        }
    }
    return safe;
}

// Where a font at `url` may come from, for the content-security policy.
std::string font_source(const std::string& url) {
    // A data URL is allowed by its scheme alone, an http or https one by its full address;
    // anything else, such as a relative path, counts as the page's own origin.
    if (url.starts_with("data:")) return "data:";
    if (url.starts_with("https://") || url.starts_with("http://")) return url;
    return "'self'";
}

// The URL is put into a quoted CSS string as it stands, so it must have gone through inert_url()
// first. The class names f, b and k written here are the ones span_tag() uses.
void append_style(const HtmlOptions& options, const std::string& url, std::string& out) {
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
    out += options.transparent ? "transparent" : "#000000";
    out += "}\n";
    for (int colour = 0; colour < 16; ++colour) {
        out += ".f";
        out += hex_digit[colour];
        out += "{color:";
        append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)]);
        out += "}\n";
    }
    // Without ice the attribute's top bit means blink, which leaves eight backgrounds; with it the
    // bit makes a background bright, and all sixteen need a rule.
    for (int colour = 0; colour < (options.ice ? 16 : 8); ++colour) {
        out += ".b";
        out += hex_digit[colour];
        out += "{background-color:";
        if (options.transparent && colour == 0) out += "transparent";
        else append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)]);
        out += "}\n";
    }
    // Only the text colour turns transparent, so a blinking cell keeps its background; five rounds
    // of 0.9 s end after 4.5 s.
    out += "@keyframes vn-blink{50%{color:transparent}}\n"
           ".k{animation:vn-blink .9s step-end 5}\n"
           "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n"
           "</style>\n";
}

// Each byte's glyph as the page's text: UTF-8, the markup characters as
// character references.
const std::array<std::string_view, 256> html_glyphs = [] {
    std::array<std::string_view, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8);
    // The longest reference has six bytes, which fits a Piece and sets the room per cell in
    // append_pre().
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
    tag += hex_digit[colours.foreground];
    tag += " b";
    tag += hex_digit[colours.background];
    if (colours.blink) tag += " k";
    tag += "\">";
    return tag;
}

void append_pre(const Canvas& canvas, bool ice, std::string& out) {
    // All 256 tags for both meanings of the top bit are made on the first call, so a run costs one
    // lookup and one copy.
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
    std::size_t runs = 0;
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        for (int column = 0; column < canvas.columns; ++column) {
            runs += column == 0 || cells[column].attribute != cells[column - 1].attribute ? 1 : 0;
        }
    }
    constexpr std::string_view open = "<pre class=\"vn\">", close = "</span>", end = "</pre>";
    const std::size_t start = out.size();
    // Tag 0x80 stands for the longest one: without ice it carries the blink class, and with ice
    // all tags have the same length.
    out.resize(start + open.size() + canvas.cells.size() * 6 + runs * (tag[0x80].size() + close.size()) +
               static_cast<std::size_t>(canvas.rows) + end.size() + sizeof(Piece::bytes));
    char* at = out.data() + start;
    // Copies without a bounds check, relying on the room reserved above.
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
            // Runs end on the same raw attribute comparison that the count used, and at the row's
            // end, so each span is closed before the newline and the estimate holds.
            for (; column < canvas.columns && cells[column].attribute == attribute; ++column) {
                const Piece& glyph = glyphs[cells[column].character];
                std::memcpy(at, glyph.bytes, sizeof glyph.bytes);
                at += glyph.length;
            }
            put(close);
        }
        *at++ = '\n';
    }
    put(end);
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace

void write_html(const Canvas& canvas, const HtmlOptions& options, std::string& out) {
    // A fragment has no style rules, so the page that takes it in has to define the classes.
    if (options.fragment) {
        append_pre(canvas, options.ice, out);
        out += '\n';
        return;
    }
    // Encoded once, before use, because the same text goes into both the policy and the style
    // sheet.
    const std::string url = inert_url(options.font_url);
    // The policy refuses every load by default and then admits inline styles and, when there is a
    // URL, the font's source.
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; form-action 'none'; style-src 'unsafe-inline'";
    if (!url.empty()) {
        out += "; font-src ";
        out += font_source(url);
    }
    out += "\">\n<title>";
    append_markup_text(options.title, out);
    out += "</title>\n";
    append_style(options, url, out);
    out += "</head>\n<body>\n";
    append_pre(canvas, options.ice, out);
    out += "\n</body>\n</html>\n";
}

}  // namespace varnook
