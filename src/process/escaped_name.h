// Text from outside (file names, titles) as messages and outputs show it,
// and the one UTF-8 decoder those rules and the converter read text with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnook {

// A hexadecimal digit of the low four bits of `value`, as every escape,
// percent-encoding and colour is written.
constexpr char hex_digit(unsigned value, bool upper = false) {
    return "0123456789abcdef0123456789ABCDEF"[(value & 15) + (upper ? 16 : 0)];
}

// Appends a byte as two hexadecimal digits.
inline void append_hex_byte(std::string& out, unsigned char byte, bool upper = false) {
    out += hex_digit(byte >> 4, upper);
    out += hex_digit(byte, upper);
}

// A file name as messages show it: bytes that are no printable character
// (control bytes, DEL, C1 code points, broken UTF-8) and the backslash are
// shown as \xHH, and invisible format characters (Unicode category Cf: the
// bidirectional controls, U+200B, U+FEFF, ...) as \u{XXXX}, so that a name
// can neither act on the terminal it is shown on nor make the line read as
// something else.
std::string escaped_name(std::string_view name);

// The length of the well-formed UTF-8 sequence at `text` (`left` bytes from
// there on), with its code point in `code`; 0 for a byte that starts none
// (overlong forms, surrogates and code points above U+10FFFF start none).
std::size_t utf8_length(const unsigned char* text, std::size_t left, char32_t& code);

}  // namespace varnook
