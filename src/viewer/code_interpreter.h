// The @-code interpreter: reads the rest of a code from the input and sets
// the colours, clears the window, swallows the code or shows it as it is.
#pragma once

#include <cstdint>

namespace varnook {

// The byte that begins a code.
inline constexpr std::uint8_t code_marker = '@';

// A code reads three bytes after its '@' whatever they are, and a fourth
// unless the third is '@'.
constexpr bool code_reads_fourth(std::uint8_t third) { return third != code_marker; }

class Console;
class InputStream;
class TextStream;

struct CodeState {
    std::uint8_t lead = 0;   // the '@' that started the code
    std::uint8_t c1 = 0;
    std::uint8_t c2 = 0;
    std::uint8_t c3 = 0;
    std::uint8_t c4 = 0;     // read only when c3 is not '@'
    std::int16_t background_value = 0;
    std::int16_t foreground_value = 0;
};

class CodeInterpreter {
public:
    CodeInterpreter(InputStream& input, TextStream& output, Console& console)
        : input_(input), output_(output), console_(console) {}

    // Handles the code whose first byte, `current_byte` ('@'), was just read.
    void interpret_code(std::uint8_t current_byte);

    // The same, where the rest of the code is already in the input's block
    // (no read request needed, no error): takes its bytes from there at once
    // and returns true. Returns false, having done nothing, when the code may
    // run past the block; interpret_code then reads it.
    bool interpret_code_in_block(std::uint8_t current_byte);

    CodeState state;

private:
    enum class Outcome { colours, clear, echo, swallowed };
    // What the code read into `s` does; upper-cases the bytes it examines.
    [[gnu::always_inline]] inline Outcome decide(CodeState& s);
    // Decides the code read into `s`, keeps `s` as the state and acts.
    [[gnu::always_inline]] inline void finish(CodeState& s);
    // Makes the code's digits (in `state`) the console's colours.
    void set_colours();
    // Shows the code's bytes as they stand: '@', c1, c2, c3 as one write,
    // then c4 as a second when it was read and is not '@'.
    void echo_code();

    InputStream& input_;
    TextStream& output_;
    Console& console_;
    bool c4_read_ = false;
};

}  // namespace varnook
