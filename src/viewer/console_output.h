// The process's standard output stream bound to the console: what the
// viewer writes as text reaches the screen through it.
#pragma once

namespace varnook {

class Console;
class TextStream;

// Fills in the stream's routines: each transfer and flush is one console
// write of the buffered bytes; the close gives the display back.
void bind_standard_output(TextStream& output, Console& console);

}  // namespace varnook
