// The text outputs of a canvas: UTF-8 with SGR colours for terminals, CP437
// with ANSI.SYS escapes and a SAUCE record, and HTML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/canvas.h"
#include "convert/sauce.h"

namespace varnook {

enum class ColourDepth { direct, indexed256, named16 };

struct Utf8Options {
    ColourDepth colours = ColourDepth::direct;
    bool ice = false;
    bool default_background = false;  // colour-0 backgrounds as the terminal's own (SGR 49)
};

// Each row: its glyphs in UTF-8 with SGR colours (blink as SGR 5), then a
// reset and a line feed.
void write_utf8(const Canvas& canvas, const Utf8Options& options, std::string& out);

// The colour of the 256 that is nearest to a PC colour (16-255, which every
// such terminal defines alike).
int nearest_of_256(int pc_colour);

// The byte an ANSI reader is given for a cell's character: the character
// itself, or for one that a reader acts on or stops at, the nearest glyph.
std::uint8_t ans_byte(std::uint8_t character);

// CP437 bytes with ESC[...m colours; rows shorter than the width (trailing
// blanks in the start-up colours left out) end with CR LF, full rows rely on
// the wrap. Then the record with `fields` (columns and rows are the canvas's).
void write_ans(const Canvas& canvas, bool ice, SauceFields fields, std::string& out);

struct HtmlOptions {
    bool ice = false;
    bool fragment = false;    // the <pre> alone
    bool transparent = false; // colour-0 backgrounds as the page's own
    std::string title;        // UTF-8; escaped here
    std::string font_url;     // a web font for the page, or empty
};

// A self-contained page (or the <pre> alone): one span per run of equal
// colours, every byte a glyph, the markup characters escaped.
void write_html(const Canvas& canvas, const HtmlOptions& options, std::string& out);

// `text` (CP437 bytes) as UTF-8 glyphs.
std::string cp437_to_utf8(std::string_view text);

// `text` (UTF-8) as HTML or XML character data or attribute text: & < > " '
// as character references, and U+FFFE and U+FFFF (no XML characters) as
// U+FFFD.
void append_markup_text(std::string_view text, std::string& out);

}  // namespace varnook
