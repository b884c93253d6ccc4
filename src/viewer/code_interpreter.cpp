#include "viewer/code_interpreter.h"

#include <array>

#include "console/console.h"
#include "process/input_stream.h"
#include "process/text_stream.h"

namespace varnook {
namespace {

constexpr std::uint8_t upper_case(std::uint8_t byte) {
    return static_cast<unsigned>(byte - 'a') <= 'z' - 'a' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

// The value of a hexadecimal digit (upper case), or -1.
constexpr int digit_rule(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}
// The value of a byte as a digit once upper-cased, for every byte, looked
// up: the digits of colour art come in no order a branch could learn, and
// the value need not wait for the upper-casing.
constexpr auto digit_values = [] {
    std::array<std::int8_t, 256> values{};
    for (int byte = 0; byte < 256; ++byte)
        values[byte] = static_cast<std::int8_t>(digit_rule(upper_case(static_cast<std::uint8_t>(byte))));
    return values;
}();
int digit_value_upper_cased(std::uint8_t byte) { return digit_values[byte]; }

}  // namespace

void CodeInterpreter::interpret_code(std::uint8_t current_byte) {
    // Read into a copy and kept at the end: a byte stored into the state
    // could be any byte to the compiler, and each would make it load the
    // input's and the console's fields again.
    CodeState s = state;
    s.lead = current_byte;
    s.c1 = input_.read_byte();
    s.c2 = input_.read_byte();
    s.c3 = input_.read_byte();
    if (code_reads_fourth(s.c3)) s.c4 = input_.read_byte();
    finish(s);
}

bool CodeInterpreter::interpret_code_in_block(std::uint8_t current_byte) {
    const auto rest = input_.block_waiting();
    // Three bytes after the '@' when the third is '@', four otherwise.
    if (rest.size() < 3) return false;
    const std::size_t length = code_reads_fourth(rest[2]) ? 4 : 3;
    if (rest.size() < length) return false;
    CodeState s = state;
    s.lead = current_byte;
    s.c1 = rest[0];
    s.c2 = rest[1];
    s.c3 = rest[2];
    if (length == 4) s.c4 = rest[3];
    input_.position = static_cast<std::uint16_t>(input_.position + length);
    finish(s);
    return true;
}

void CodeInterpreter::finish(CodeState& s) {
    const Outcome outcome = decide(s);
    state = s;
    switch (outcome) {
        case Outcome::colours: return set_colours();
        case Outcome::clear: return console_.clear_window();
        case Outcome::echo: return echo_code();
        case Outcome::swallowed: return;
    }
}

CodeInterpreter::Outcome CodeInterpreter::decide(CodeState& s) {
    c4_read_ = code_reads_fourth(s.c3);
    if (c4_read_ && s.c4 != code_marker) return Outcome::echo;

    const int first = digit_value_upper_cased(s.c1);
    s.c1 = upper_case(s.c1);
    if (first < 0) return Outcome::echo;
    s.background_value = static_cast<std::int16_t>(first);

    const int second = digit_value_upper_cased(s.c2);
    s.c2 = upper_case(s.c2);
    if (second >= 0) {
        s.foreground_value = static_cast<std::int16_t>(second);
        // A first digit 8-F turns blink on; the background is then the digit's
        // low three bits, so the code's two digits are exactly the attribute byte.
        if (s.background_value >= 8) s.foreground_value = static_cast<std::int16_t>(s.foreground_value + 128);
        return Outcome::colours;
    }
    if (s.c2 != 'L') return Outcome::echo;

    // A clear code, or one swallowed whole.
    s.c3 = upper_case(s.c3);
    return s.c3 == 'S' ? Outcome::clear : Outcome::swallowed;
}

void CodeInterpreter::set_colours() {
    console_.set_colours(static_cast<std::uint8_t>(state.background_value),
                         static_cast<std::uint8_t>(state.foreground_value));
}

void CodeInterpreter::echo_code() {
    const std::array<std::uint8_t, 4> code = {state.lead, state.c1, state.c2, state.c3};
    output_.write(code);
    if (c4_read_ && state.c4 != code_marker) output_.write(state.c4);
}

}  // namespace varnook
