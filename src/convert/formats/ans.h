// The .ANS output: CP437 bytes with ESC[...m colours, as a BBS caller's
// terminal or an art viewer reads them, and a SAUCE record.
#pragma once

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

// Rows shorter than the width (trailing blanks in the start-up colours left
// out) end with CR LF, full rows rely on the wrap. Then the look's record
// (columns and rows are the canvas's, the iCE flag the look's). Each cell's
// byte is its code page 437 byte (cp437_byte: a substitute for the bytes a
// reader acts on); the last cell of a full last row is written between
// ESC[?7l and ESC[?7h, so that it never scrolls a screen of the canvas's height.
void write_ans(const Canvas& canvas, const Look& look, OutputSink& sink);

}  // namespace varnook
