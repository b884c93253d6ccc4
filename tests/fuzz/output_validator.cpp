/*
 * Recognises terminal output by consuming it from front to back, one whole sequence at a time. The
 * constructor files the description's fixed strings by first byte; check then tries, at each
 * position, a fixed string, a control sequence and a glyph, in that order, and moves on by the
 * length matched. The helpers take the position as a parameter and change no member, so only the
 * bell count and the size set by resize carry over from one call of check to the next. The first
 * position that nothing matches ends the walk with a message.
 */
#include "output_validator.h"

#include <algorithm>
#include <cstdio>

#include "support/glyph_decoding.h"

namespace varnook::fuzz {
namespace {

// The PC palette as 24-bit colours, the only ones a direct-colour SGR may name.
constexpr int palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool in_palette(int red, int green, int blue) {
    for (const auto& colour : palette)
        if (colour[0] == red && colour[1] == green && colour[2] == blue) return true;
    return false;
}

// A few bytes around `at`, in hex, for a failure message.
std::string context(std::string_view out, std::size_t at) {
    std::string text = "at byte " + std::to_string(at) + " of " + std::to_string(out.size()) + ":";
    // Shows up to 12 bytes before the position and 11 after it, clipped to the output: at 20 of
    // 100, bytes 8 to 31. The comparison keeps the unsigned subtraction from wrapping near the
    // start.
    const std::size_t from = at > 12 ? at - 12 : 0;
    for (std::size_t i = from; i < std::min(out.size(), at + 12); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, i == at ? " [%02X]" : " %02X", static_cast<unsigned char>(out[i]));
        text += hex;
    }
    return text;
}

}  // namespace

// Collects the description's fixed strings and the texts of the glyph set.
OutputValidator::OutputValidator(const TerminalDescription& description, GlyphSet glyphs, int columns, int rows)
    : description_(description), glyphs_(glyphs), columns_(columns), rows_(rows) {
    for (const std::string* text :
         {&description.reset_attributes, &description.enter_bold, &description.enter_blink, &description.clear_screen,
          &description.carriage_return, &description.scroll_forward, &description.cursor_down,
          &description.cursor_left, &description.insert_character, &description.bell}) {
        // An empty string has no first byte to file it under.
        if (text->empty()) continue;
        auto& starting = literals_[static_cast<unsigned char>(text->front())];
        if (std::find(starting.begin(), starting.end(), *text) == starting.end()) starting.push_back(*text);
    }
    // Longest first, because literal_at returns the first match: a string that begins another
    // would otherwise win and leave the longer one's tail to be judged by itself.
    for (auto& starting : literals_)
        std::sort(starting.begin(), starting.end(), [](const std::string& a, const std::string& b) {
            return a.size() > b.size();
        });
}

// Changes only the bounds for later cursor moves; the fixed strings and the bell count stay.
void OutputValidator::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
}

// Walks the output: a fixed string, a control sequence or a glyph at each step.
std::string OutputValidator::check(std::string_view out) {
    std::size_t at = 0;
    while (at < out.size()) {
        // Fixed strings come first because they may themselves begin with ESC [ and end in a
        // letter that control_sequence_at refuses.
        if (const std::size_t length = literal_at(out, at)) {
            if (out.substr(at, length) == description_.bell) ++bells_;
            at += length;
            continue;
        }
        if (out[at] == '\x1b' && at + 1 < out.size() && out[at + 1] == '[') {
            std::size_t length = 0;
            const std::string wrong = control_sequence_at(out, at, length);
            if (!wrong.empty()) return wrong + " " + context(out, at);
            at += length;
            continue;
        }
        if (const std::size_t length = glyph_at(out, at)) {
            at += length;
            continue;
        }
        return "a byte of no accepted sequence " + context(out, at);
    }
    return {};
}

// The length of the longest fixed string of the description at `at`, or 0.
std::size_t OutputValidator::literal_at(std::string_view out, std::size_t at) const {
    // Needs a position inside the output. Near the end substr returns fewer bytes, so a string cut
    // short does not match.
    for (const std::string& literal : literals_[static_cast<unsigned char>(out[at])])
        if (out.substr(at, literal.size()) == literal) return literal.size();
    return 0;
}

// Parses ESC [ numbers final; empty when it is one the renderer sends to this terminal.
std::string OutputValidator::control_sequence_at(std::string_view out, std::size_t at, std::size_t& length) const {
    std::vector<int> parameters;
    std::size_t i = at + 2;
    int value = 0;
    bool digits = false;
    for (; i < out.size(); ++i) {
        const char c = out[i];
        if (c >= '0' && c <= '9') {
            // Tested before the multiplication, so the value stays far below int overflow: 100000
            // may still grow to 1000009, and one more digit is refused.
            if (value > 100000) return "a parameter too long";
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            if (!digits) return "an empty parameter";
            parameters.push_back(value);
            value = 0;
            digits = false;
        } else {
            break;
        }
    }
    // A sequence must be complete within one call of check, since no partial state is kept for the
    // next.
    if (i == out.size()) return "a control sequence cut short";
    if (digits) parameters.push_back(value);
    else if (!parameters.empty()) return "an empty last parameter";
    // Counts from ESC through the final byte: ESC [ 12;5 H gives 7. The caller uses it only when
    // the verdict is empty.
    length = i + 1 - at;
    switch (out[i]) {
        case 'H':
            if (!description_.cursor_addressing) return "a cursor position on a terminal without one";
            if (parameters.size() > 2) return "a cursor position of three numbers";
            // Positions count from 1, row before column. Either may be absent, but one that is
            // given must lie on the terminal.
            if (!parameters.empty() && (parameters[0] < 1 || parameters[0] > rows_)) return "a row off the terminal";
            if (parameters.size() == 2 && (parameters[1] < 1 || parameters[1] > columns_))
                return "a column off the terminal";
            return {};
        case 'G':
            if (description_.column_address.empty()) return "a column move the terminal lacks";
            if (parameters.size() != 1 || parameters[0] < 1 || parameters[0] > columns_)
                return "a column move off the terminal";
            return {};
        case 'm': return sgr_parameters(parameters);
        default: return std::string("a control sequence ending in ") + out[i];
    }
}

// Checks SGR parameters against the colours and modes the terminal has.
std::string OutputValidator::sgr_parameters(const std::vector<int>& parameters) const {
    const bool direct = description_.direct_colour;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int p = parameters[i];
        // Reset needs no capability. An empty parameter list never enters the loop and is accepted
        // too.
        if (p == 0) continue;
        if (p == 1 && !description_.enter_bold.empty()) continue;
        if (p == 5 && !description_.enter_blink.empty()) continue;
        if (!direct && description_.colours >= 8 && ((p >= 30 && p <= 37) || (p >= 40 && p <= 47))) continue;
        // Bright colours pass as foregrounds only; 100 to 107 are refused.
        if (!direct && description_.colours >= 16 && p >= 90 && p <= 97) continue;
        // A direct colour takes five parameters. For 38;2;170;85;0 the last three are a palette
        // entry, and skipping 4 here plus the loop's own step lands after them. The size test
        // comes first, so a short list is never read past its end.
        if (direct && (p == 38 || p == 48) && i + 4 < parameters.size() && parameters[i + 1] == 2 &&
            in_palette(parameters[i + 2], parameters[i + 3], parameters[i + 4])) {
            i += 4;
            continue;
        }
        return "an SGR parameter " + std::to_string(p) + " the renderer does not send here";
    }
    return {};
}

// The length of one glyph of the set at `at`, or 0; never a control character.
std::size_t OutputValidator::glyph_at(std::string_view out, std::size_t at) const {
    char32_t code_point = 0;
    const int length = testing::decode_utf8(out.substr(at), code_point);
    // Refuses undecodable bytes, C0 controls, DEL and the C1 range 0x80 to 0x9F before the glyph
    // lookup, so a control character is refused even if the glyph set would map it.
    if (length == 0 || code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return 0;
    if (glyphs_ == GlyphSet::ascii && code_point >= 0x7F) return 0;
    return testing::byte_of_glyph(code_point, glyphs_) >= 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace varnook::fuzz
