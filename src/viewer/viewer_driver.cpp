#include "viewer/viewer_driver.h"

#include <algorithm>
#include <array>

#include "console/console.h"
#include "process/process_frame.h"

namespace varnook {

Viewer::Viewer(ProcessFrame& frame, Console& console, TitleLine title)
    : frame_(frame), console_(console), title_(title), interpreter_(frame.input, frame.standard_output, console) {}

void Viewer::run_viewer() {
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

    while (!input.at_end()) {
        console_.pause_ms(byte_pause_ms);
        current_byte = input.read_byte();
        if (current_byte == '@') {
            interpreter_.interpret_code(current_byte);
        } else {
            frame_.standard_output.write(current_byte);
        }
    }
    frame_.exit_program(0);
}

}  // namespace varnook
