// What the writers of text share: CP437 and UTF-8 text both ways, markup
// escapes, colours as CSS writes them, the blink's animation, runs of equal
// attributes, and glyphs copied by one fixed-size store.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/palette.h"
#include "convert/canvas/canvas.h"

namespace varnook {

// `text` (CP437 bytes) as UTF-8 glyphs.
std::string cp437_to_utf8(std::string_view text);

// UTF-8 text as CP437 bytes: each character as the byte whose glyph it is,
// '?' where there is none or the text is no well-formed UTF-8.
std::string utf8_to_cp437(std::string_view text);

// `text` (UTF-8) as HTML or XML character data or attribute text: & < > " '
// as character references, and U+FFFE and U+FFFF (no XML characters) as
// U+FFFD.
void append_markup_text(std::string_view text, std::string& out);

// A colour as #rrggbb, in lower or upper case.
void append_hex_colour(std::string& out, const Rgb& rgb, bool upper);

// The CSS animation of blinking text: one cycle of two blink phases, as
// many cycles as a page shows ("0.92s step-end 5").
std::string blink_animation();

// The number of runs of equal attributes in the canvas's rows (a run ends
// at each row's end).
std::size_t attribute_runs(const Canvas& canvas);

// How much of the row a text format writes: up to its last cell that is not
// a blank in the start-up colours, which a terminal shows anyway.
int written_length(const Canvas& canvas, int row);

// A short piece of text in a fixed slot, so that it is copied with one
// store of eight bytes whatever its length.
struct Piece {
    char bytes[8];
    std::size_t length;
};

// `text` as a piece. A text longer than the slot is a fault of the table
// that holds it, thrown (std::length_error) when the table is built.
inline Piece piece_of(std::string_view text) {
    Piece piece{};
    if (text.size() > sizeof piece.bytes) throw std::length_error("a piece of text longer than its slot");
    std::memcpy(piece.bytes, text.data(), text.size());
    piece.length = text.size();
    return piece;
}

// A piece for each byte, and the length of the longest: the most one cell
// adds to an output, for the room a writer makes before it copies.
struct PieceTable {
    std::array<Piece, 256> pieces{};
    std::size_t longest = 0;
    const Piece& operator[](std::uint8_t byte) const { return pieces[byte]; }
};

// The table of `text_of(byte)` (a string_view) for every byte.
template <typename TextOf>
PieceTable piece_table(TextOf text_of) {
    PieceTable table;
    for (int byte = 0; byte < 256; ++byte) {
        const Piece piece = piece_of(text_of(static_cast<std::uint8_t>(byte)));
        table.pieces[static_cast<std::size_t>(byte)] = piece;
        table.longest = std::max(table.longest, piece.length);
    }
    return table;
}

// Copies the piece to `at` (with room for all eight bytes); the end of the
// text copied.
inline char* put_piece(char* at, const Piece& piece) {
    std::memcpy(at, piece.bytes, sizeof piece.bytes);
    return at + piece.length;
}

}  // namespace varnook
