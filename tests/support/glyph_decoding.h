// Turns what a terminal shows back into the screen byte it stands for.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/glyphs.h"

namespace varnook::testing {

// The byte whose glyph is `code_point` in `set` (32 for a space), or -1 when none is.
int byte_of_glyph(char32_t code_point, GlyphSet set);

// Decodes one UTF-8 character from the front of `text`; returns its length, or 0 when
// the bytes are not a complete, well-formed character.
int decode_utf8(std::string_view text, char32_t& code_point);

}  // namespace varnook::testing
