// SAUCE records: the 128-byte trailer (and optional comment block) that
// describes a character file, read from an input and written behind an
// ANSI output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/display.h"
#include "console/screen_size.h"

namespace varnook {

inline constexpr std::size_t sauce_record_size = 128;
// The most a trailer can take: the end-of-file byte, a comment block of 255
// lines of 64 characters with its 5-byte id, and the record.
inline constexpr std::size_t sauce_trailer_limit = 1 + 5 + 255 * 64 + sauce_record_size;

// The fields of a record; the text fields hold the CP437 bytes with their
// padding (spaces or NULs) taken off the end.
struct SauceRecord {
    std::string title;
    std::string author;
    std::string group;
    std::string date;  // CCYYMMDD, or empty
    std::uint8_t data_type = 0;
    std::uint8_t file_type = 0;
    std::uint16_t tinfo1 = 0;
    std::uint16_t tinfo2 = 0;
    std::uint8_t comments = 0;
    std::uint8_t flags = 0;
    std::string font;

    bool non_blink() const { return (flags & 1) != 0; }
    // The letter spacing the record asks for: 8 or 9 pixels, 0 when it
    // does not say.
    int letter_spacing() const {
        const int bits = (flags >> 1) & 3;
        return bits == 1 ? 8 : bits == 2 ? 9 : 0;
    }
    // The aspect: true for the legacy one (pixels as tall as on the PC's
    // screen), false for square or not given.
    bool legacy_aspect() const { return ((flags >> 3) & 3) == 1; }
    // The width a character file gives, 0 when it gives none usable.
    int width() const { return data_type == 1 && tinfo1 >= 1 && tinfo1 <= largest_screen_side ? tinfo1 : 0; }
};

// What the end of an input holds: its record, if any, and how many bytes
// come before the trailer (the data alone).
struct SauceSplit {
    std::optional<SauceRecord> record;
    std::uint64_t data_size = 0;
};

// Reads the trailer of an input of `size` bytes whose last `tail.size()`
// bytes are `tail` (at least the last 128, or the whole input when it is
// shorter; up to `sauce_trailer_limit` to see a comment block and the byte 26
// in front of it).
SauceSplit split_sauce(std::span<const std::uint8_t> tail, std::uint64_t size);

// The fields of a record to write.
struct SauceFields {
    std::string title;   // CP437 bytes; cut to the field's size
    std::string author;
    std::string group;
    std::string date;    // CCYYMMDD or empty
    int columns = default_columns;
    int rows = 0;
    bool non_blink = false;
    std::uint32_t file_size = 0;
};

// Appends the byte 26 and a 128-byte record (DataType 1, FileType 1, font
// "IBM VGA") to `out`.
void append_sauce(const SauceFields& fields, std::string& out);

}  // namespace varnook
