// SAUCE records: the 128-byte trailer (and optional comment block) that
// describes a character file, read from an input and written behind an
// ANSI output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/screen_size.h"

namespace varnook {

inline constexpr std::size_t sauce_record_size = 128;
// The most a trailer can take: the end-of-file byte, a comment block of 255
// lines of 64 characters with its 5-byte id, and the record.
inline constexpr std::size_t sauce_trailer_limit = 1 + 5 + 255 * 64 + sauce_record_size;

// The TFlags bits: non-blink, then the letter spacing and the aspect as
// two-bit values.
inline constexpr std::uint8_t sauce_non_blink = 1;
inline constexpr int sauce_spacing_shift = 1;
inline constexpr int sauce_aspect_shift = 3;
inline constexpr std::uint8_t sauce_spacing_8 = 1, sauce_spacing_9 = 2;
inline constexpr std::uint8_t sauce_aspect_legacy = 1, sauce_aspect_square = 2;
// The font a record names when the input's does not.
inline constexpr char sauce_default_font[] = "IBM VGA";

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
    std::vector<std::string> comment_lines;  // the comment block's lines, padding taken off

    bool non_blink() const { return (flags & sauce_non_blink) != 0; }
    std::uint8_t spacing_bits() const { return (flags >> sauce_spacing_shift) & 3; }
    std::uint8_t aspect_bits() const { return (flags >> sauce_aspect_shift) & 3; }
    // The letter spacing the record asks for: 8 or 9 pixels, 0 when it
    // does not say.
    int letter_spacing() const {
        return spacing_bits() == sauce_spacing_8 ? 8 : spacing_bits() == sauce_spacing_9 ? 9 : 0;
    }
    // The aspect: true for the legacy one (pixels as tall as on the PC's
    // screen), false for square or not given.
    bool legacy_aspect() const { return aspect_bits() == sauce_aspect_legacy; }
    // The width a character file gives, 0 when it gives none usable.
    int width() const { return data_type == 1 && tinfo1 >= 1 && tinfo1 <= largest_screen_side ? tinfo1 : 0; }
};

// What the end of an input holds: its record, if any, and how many bytes
// come before the trailer (the data alone).
struct SauceSplit {
    std::optional<SauceRecord> record;
    std::uint64_t data_size = 0;
    bool marked = false;  // a byte 26 stands at data_size, in front of the trailer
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
    std::uint8_t flags = 0;              // TFlags as written
    std::string font = sauce_default_font;  // TInfoS; cut to 22 bytes
    std::vector<std::string> comment_lines;  // each cut to 64 bytes; at most 255
    std::uint32_t file_size = 0;
};

// Appends the byte 26, the comment block when there are comment lines, and
// a 128-byte record (DataType 1, FileType 1) to `out`.
void append_sauce(const SauceFields& fields, std::string& out);

}  // namespace varnook
