// The bytes a screen byte is sent to a terminal as: its code page 437 glyph in
// UTF-8, or a plain ASCII stand-in for terminals that cannot show UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnook {

enum class GlyphSet { utf8, ascii };

// The bytes that show `byte` in `set`: never a control byte, never empty.
std::string_view glyph_bytes(std::uint8_t byte, GlyphSet set);

// True for the bytes shown as an empty cell: 0, 32 and 255.
constexpr bool glyph_is_blank(std::uint8_t byte) { return byte == 0 || byte == ' ' || byte == 0xFF; }

// The smallest byte shown with the same bytes as `byte` in `set` (32 for
// every blank, '?' for every byte ASCII stands in for), so two bytes look
// alike exactly when their representatives are equal.
std::uint8_t glyph_representative(std::uint8_t byte, GlyphSet set);

}  // namespace varnook
