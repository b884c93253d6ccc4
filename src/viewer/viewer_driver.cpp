#include "viewer/viewer_driver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "console/console.h"
#include "process/process_frame.h"

namespace varnook {

Viewer::Viewer(ProcessFrame& frame, Console& console, TitleLine title)
    : frame_(frame), console_(console), title_(title), interpreter_(frame.input, frame.standard_output, console) {}

void Viewer::run_viewer() {
    show_input();
    frame_.exit_program(0);
}

void Viewer::show_input() {
    console_.clear_window();

    if (title_ == TitleLine::shown) {
        std::array<std::uint8_t, title_line.size() + 2> title{};
        std::copy(title_line.begin(), title_line.end(), title.begin());
        title[title_line.size()] = 13;
        title[title_line.size() + 1] = 10;
        frame_.standard_output.write(title);
        console_.pause_ms(title_pause_ms);
    }

    InputStream& input = frame_.input;
    input.open_input(frame_.command_argument(1));

    // Where writes may join, the pauses change nothing but the time they
    // add up to, and are only told to the pause: one a shown byte or code.
    const bool joined = console_.start_joining_writes();
    while (!input.at_end()) {
        if (joined) {
            copy_block_joined(input);
            continue;
        }
        console_.pause_ms(byte_pause_ms);
        current_byte = input.read_byte();
        if (current_byte == code_marker) {
            interpreter_.interpret_code(current_byte);
        } else {
            frame_.standard_output.write(current_byte);
        }
    }
}

void Viewer::copy_block_joined(InputStream& input) {
    do {
        if (input.buffer[input.position] != code_marker) {
            write_joined_run(input);
            continue;
        }
        console_.pauses_left_out(byte_pause_ms);
        current_byte = code_marker;
        ++input.position;  // read as read_byte reads a byte waiting in the block
        // A code that runs past the block is read byte by byte, as ever.
        if (!interpreter_.interpret_code_in_block(current_byte)) return interpreter_.interpret_code(current_byte);
    } while (input.position != input.filled && input.buffer[input.position] != end_of_file_byte);
}

void Viewer::write_joined_run(InputStream& input) {
    // The bytes the loop would write one at a time: from the next one (which
    // at_end found, and is no '@') up to an '@', a 26 or the end of the block read.
    const std::uint8_t* first = input.buffer.data() + input.position;
    const std::uint8_t* const end = input.buffer.data() + input.filled;
    const std::uint8_t* last = first + 1;
    // Eight bytes at a time while eight are left, where a word holds its
    // bytes in memory order (little-endian): the first '@' or 26 among them
    // is found in one look, without a branch for each byte.
    bool found_in_words = false;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        while (end - last >= 8) {
            std::uint64_t word;
            std::memcpy(&word, last, sizeof word);
            const std::uint64_t at = word ^ (ones * code_marker), eof = word ^ (ones * end_of_file_byte);
            // A byte of `at` or `eof` is 0 where the byte is one sought; the
            // lowest such byte is flagged exactly (flags above it may be false).
            const std::uint64_t found = ((at - ones) & ~at & highs) | ((eof - ones) & ~eof & highs);
            if (found != 0) {
                last += std::countr_zero(found) / 8;
                found_in_words = true;
                break;
            }
            last += 8;
        }
    }
    if (!found_in_words) {
        while (last != end && *last != code_marker && *last != end_of_file_byte) ++last;
    }
    const auto count = static_cast<std::size_t>(last - first);
    input.position = static_cast<std::uint16_t>(input.position + count);
    current_byte = last[-1];
    console_.pauses_left_out(static_cast<unsigned>(count) * byte_pause_ms);
    console_.write_bytes(std::span<const std::uint8_t>(first, count));
}

}  // namespace varnook
