// Whether an input looks like @-code text at all: a file that is a picture,
// an archive or a program, one with NUL bytes or ANSI escape sequences, or
// one whose lines end in a line feed alone converts all the same, but is
// probably not what was meant.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace varnook {

// The bytes the check looks at from the start of a large input.
inline constexpr std::size_t markup_check_bytes = 64 * 1024;

// What `head` (an input's first bytes, its whole data when it is small)
// looks like when it is not @-code text, as the end of a warning ("looks
// like a PNG picture"), or empty. The line ends are judged in the part the
// viewer reads (up to the first byte 26), and not with `unix_lines`.
std::string unlike_markup(std::span<const std::uint8_t> head, bool unix_lines);

}  // namespace varnook
