/*
 * Matches an input's first bytes against a table of file signatures, then against two kinds that
 * need a second look, and then searches the text part for NUL bytes, escape sequences and line
 * ends. The first test that matches gives the answer, so the order sets which warning wins: a
 * picture full of NUL bytes is named as a picture. Nothing is changed or kept between calls.
 */
#include "convert/canvas/markup_check.h"

#include <algorithm>
#include <string_view>

namespace varnook {
namespace {

using namespace std::string_view_literals;  // signatures hold NUL bytes

struct Signature {
    std::string_view bytes;
    // Has its own article, since it is put straight after "looks like ".
    const char* kind;
};

// Files a collection holds beside its text: pictures, archives, programs.
constexpr Signature signatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, "a PNG picture"},
    {"GIF87a"sv, "a GIF picture"},
    {"GIF89a"sv, "a GIF picture"},
    {"\xff\xd8\xff"sv, "a JPEG picture"},
    {"II*\0"sv, "a TIFF picture"},
    {"MM\0*"sv, "a TIFF picture"},
    {"%PDF-"sv, "a PDF document"},
    {"PK\x03\x04"sv, "a ZIP archive"},
    {"PK\x05\x06"sv, "a ZIP archive"},
    {"Rar!\x1a\x07"sv, "a RAR archive"},
    {"7z\xbc\xaf\x27\x1c"sv, "a 7-Zip archive"},
    {"\x1f\x8b"sv, "a gzip file"},
    {"\xfd" "7zXZ\0"sv, "an xz file"},
    {"\x60\xea"sv, "an ARJ archive"},
    {"\x7f" "ELF"sv, "an ELF program"},
};

bool starts_with(std::span<const std::uint8_t> head, std::string_view bytes) {
    // The size is compared first, so a short or empty head is never read past its end. The cast
    // lets bytes from 0x80 up match where char is signed.
    return head.size() >= bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), head.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string unlike_markup(std::span<const std::uint8_t> head, bool unix_lines) {
    for (const Signature& signature : signatures) {
        if (starts_with(head, signature.bytes)) return std::string("looks like ") + signature.kind;
    }
    // RIFF files name their kind at byte 8.
    if (starts_with(head, "RIFF") && head.size() >= 12 && starts_with(head.subspan(8), "WEBP")) {
        return "looks like a WebP picture";
    }
    // A program's header holds NUL bytes near its start; text that starts
    // with the letters "MZ" does not.
    const auto header = head.first(std::min<std::size_t>(head.size(), 32));
    if (starts_with(head, "MZ") && std::find(header.begin(), header.end(), 0) != header.end()) {
        return "looks like a DOS or Windows program";
    }
    // Without a byte 26 this is the whole head; with one, a NUL after it brings no warning.
    const auto read = head.first(static_cast<std::size_t>(std::find(head.begin(), head.end(), 26) - head.begin()));
    if (std::find(read.begin(), read.end(), 0) != read.end()) return "holds NUL bytes: binary data, not text";
    for (std::size_t i = 0; i + 1 < read.size(); ++i) {
        if (read[i] == 0x1b && read[i + 1] == '[') return "looks like ANSI (ESC [ sequences), shown here as they stand";
    }
    if (!unix_lines) {
        bool line_feed = false;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (read[i] != '\n') continue;
            // One CR LF pair anywhere settles it: "a\nb\r\n" gives no warning despite its first
            // line feed.
            if (i > 0 && read[i - 1] == '\r') return {};
            line_feed = true;
        }
        if (line_feed) return "its lines end in a line feed alone (a staircase on the screen): see --unix-lines";
    }
    return {};
}

}  // namespace varnook
