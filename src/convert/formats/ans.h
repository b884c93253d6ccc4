// The .ANS output: CP437 bytes with ESC[...m colours, as a BBS caller's
// terminal or an art viewer reads them, and a SAUCE record.
#pragma once

#include <cstdint>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

// Rows shorter than the width (trailing blanks in the start-up colours left
// out) end with CR LF, full rows rely on the wrap. Then the look's record
// (columns and rows are the canvas's, the iCE flag the look's).
void write_ans(const Canvas& canvas, const Look& look, OutputSink& sink);

// The byte an ANSI reader is given for a cell's character: the character
// itself, or for one that a reader acts on or stops at, the nearest glyph.
std::uint8_t ans_byte(std::uint8_t character);

}  // namespace varnook
