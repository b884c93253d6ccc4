/*
 * Reads and writes the SAUCE trailer of a character file. split_sauce works backwards from the end
 * of the input: the record, then the comment block the record announces, then a byte 26, moving
 * the end of the data forward past each part it finds. append_sauce writes the same parts in file
 * order. Both use the same fixed offsets, so a change to the layout has to be made in both.
 */
#include "convert/formats/sauce.h"

#include <algorithm>
#include <cstring>

namespace varnook {
namespace {

// Trims the end only, spaces and NULs in any mixture; those inside the text stay. A field of
// nothing but padding gives an empty string.
std::string text_field(const std::uint8_t* bytes, std::size_t size) {
    std::size_t length = size;
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::uint16_t number16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

void put_text(std::string& record, std::size_t offset, std::size_t size, const std::string& text, char pad) {
    const std::size_t length = std::min(size, text.size());
    std::memcpy(record.data() + offset, text.data(), length);
    std::fill(record.begin() + static_cast<long>(offset + length), record.begin() + static_cast<long>(offset + size), pad);
}

// Lowest byte first, as number16 reads it: 300 in two bytes is 44, 1. Higher bytes that do not fit
// are dropped.
void put_number(std::string& record, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

SauceSplit split_sauce(std::span<const std::uint8_t> tail, std::uint64_t size) {
    SauceSplit split;
    // Set before the checks, so that each early return reports the whole input as data.
    split.data_size = size;
    if (size < sauce_record_size || tail.size() < sauce_record_size) return split;
    const std::uint8_t* r = tail.data() + tail.size() - sauce_record_size;
    if (std::memcmp(r, "SAUCE00", 7) != 0) return split;

    SauceRecord record;
    record.title = text_field(r + 7, 35);
    record.author = text_field(r + 42, 20);
    record.group = text_field(r + 62, 20);
    record.date = text_field(r + 82, 8);
    record.data_type = r[94];
    record.file_type = r[95];
    record.tinfo1 = number16(r + 96);
    record.tinfo2 = number16(r + 98);
    record.comments = r[104];
    record.flags = r[105];
    record.font = text_field(r + 106, 22);

    std::uint64_t start = size - sauce_record_size;  // where the trailer begins in the input
    const std::uint64_t block = 5 + static_cast<std::uint64_t>(record.comments) * 64;
    // Two comment lines make a block of 133 bytes, so in an input of 1000 bytes the data end moves
    // from 872 to 739. If the block does not fit or its id is absent, the end stays where it is
    // and comment_lines stays empty, though comments keeps the stored count.
    if (record.comments > 0 && start >= block) {
        const std::uint64_t from_end = sauce_record_size + block;
        if (tail.size() >= from_end &&
            std::memcmp(tail.data() + tail.size() - from_end, "COMNT", 5) == 0) {
            start -= block;
            const std::uint8_t* line = tail.data() + tail.size() - from_end + 5;
            for (int i = 0; i < record.comments; ++i, line += 64) record.comment_lines.push_back(text_field(line, 64));
        }
    }
    const std::uint64_t before = size - start;  // trailer bytes seen so far, from the end
    // Takes off a single byte 26, and only if the tail reaches back that far.
    if (start > 0 && tail.size() > before && tail[tail.size() - before - 1] == 26) {
        --start;
        split.marked = true;
    }
    split.data_size = start;
    split.record = std::move(record);
    return split;
}

void append_sauce(const SauceFields& fields, std::string& out) {
    out.push_back('\x1a');
    // The count is stored in one byte of the record, so lines past 255 are left out.
    const std::size_t lines = std::min<std::size_t>(fields.comment_lines.size(), 255);
    if (lines > 0) {
        out += "COMNT";
        std::string line(64, ' ');
        for (std::size_t i = 0; i < lines; ++i) {
            put_text(line, 0, 64, fields.comment_lines[i], ' ');
            out += line;
        }
    }
    // Starts as NULs, so bytes 100 to 103, which nothing below sets, are written as 0.
    std::string record(sauce_record_size, '\0');
    std::memcpy(record.data(), "SAUCE00", 7);
    put_text(record, 7, 35, fields.title, ' ');
    put_text(record, 42, 20, fields.author, ' ');
    put_text(record, 62, 20, fields.group, ' ');
    put_text(record, 82, 8, fields.date, ' ');
    put_number(record, 90, fields.file_size, 4);
    record[94] = 1;
    record[95] = 1;
    put_number(record, 96, static_cast<std::uint32_t>(fields.columns), 2);
    // Capped, because 65536 rows would otherwise be stored as 0 in two bytes.
    put_number(record, 98, static_cast<std::uint32_t>(std::min(fields.rows, 0xFFFF)), 2);
    record[104] = static_cast<char>(lines);
    record[105] = static_cast<char>(fields.flags);
    put_text(record, 106, 22, fields.font, '\0');
    out += record;
}

}  // namespace varnook
