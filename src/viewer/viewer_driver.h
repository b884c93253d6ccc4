// The viewer's run: the title, then the input copied to the console one byte
// at a time at its pace, its @-codes interpreted.
#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/code_interpreter.h"

namespace varnook {

class Console;
class InputStream;
class ProcessFrame;

inline constexpr std::string_view title_line = "               Varnook @-CODE reader By Pelkiro";
inline constexpr unsigned title_pause_ms = 500;
inline constexpr unsigned byte_pause_ms = 2;

// Whether the run starts with the title line and its pause; a converter
// leaves them out, so that the file starts in the top-left cell.
enum class TitleLine { shown, left_out };

class Viewer {
public:
    Viewer(ProcessFrame& frame, Console& console, TitleLine title = TitleLine::shown);

    // The whole run; ends the process through the frame's exit.
    [[noreturn]] void run_viewer();
    // The run up to the end of the input, where run_viewer takes the exit;
    // every other way out (a break, a display that failed) is the exit
    // itself, taken from inside it.
    void show_input();

    std::uint8_t current_byte = 0;

private:
    // Where the console lets writes join (a model run that only reads the
    // screen): what the loop does for the bytes of the block read, from the
    // next one (waiting, and no 26) up to the block's end or a 26 between
    // codes, or up to a code that runs past the block, which is then read
    // byte by byte.
    void copy_block_joined(InputStream& input);
    // Writes the bytes the loop would show next, one or more, as one write.
    // The next byte is waiting and is no '@'.
    void write_joined_run(InputStream& input);

    ProcessFrame& frame_;
    Console& console_;
    TitleLine title_;
    CodeInterpreter interpreter_;
};

}  // namespace varnook
