// The bytes a screen byte is sent to a terminal as: its code page 437 glyph in
// UTF-8, the byte itself for a code page 437 terminal (a substitute glyph for
// the bytes terminals act on), or a plain ASCII stand-in for terminals that
// can show neither.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnook {

enum class GlyphSet { utf8, cp437, ascii };

// The bytes that show `byte` in `set`: never empty, and never a byte the
// terminal would act on (in utf8 and ascii no control byte at all).
std::string_view glyph_bytes(std::uint8_t byte, GlyphSet set);

// True for the bytes shown as an empty cell: 0, 32 and 255.
constexpr bool glyph_is_blank(std::uint8_t byte) { return byte == 0 || byte == ' ' || byte == 0xFF; }

// One byte for every byte shown with the same bytes as `byte` in `set` (32
// for every blank, '?' for every byte ASCII stands in for, the substitute in
// code page 437), so two bytes look alike exactly when their representatives
// are equal.
std::uint8_t glyph_representative(std::uint8_t byte, GlyphSet set);

// True for the bytes that a code page 437 terminal, or a telnet connection,
// acts on or may stop at instead of showing them: NUL, BEL to SI (7-15), SUB
// (26), ESC (27), DEL (127), and 255 (telnet's IAC).
constexpr bool cp437_acted_on(std::uint8_t byte) {
    return byte == 0 || (byte >= 7 && byte <= 15) || byte == 26 || byte == 27 || byte == 127 || byte == 255;
}

// The byte that shows `byte` on a code page 437 terminal: the byte itself,
// or for the bytes a terminal acts on the nearest glyph that it shows, never
// one of those bytes. The viewer's cp437 output and the converter's .ans
// files both take it.
std::uint8_t cp437_byte(std::uint8_t byte);

}  // namespace varnook
