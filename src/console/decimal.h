// Numbers in decimal, as every output writes them: the parameters of escape
// sequences, SVG coordinates.
#pragma once

#include <cstddef>
#include <string>

namespace varnook {

// The number of decimal digits of a non-negative number.
inline std::size_t decimal_digits(int value) {
    std::size_t count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// Appends a non-negative number in decimal.
inline void append_decimal(std::string& out, long value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) out += digits[--count];
}

}  // namespace varnook
