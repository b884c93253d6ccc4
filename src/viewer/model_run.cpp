/*
 * Wires a process frame, a display and a console to the viewer and turns the end of the process
 * into an exception, so that a run hands its exit code back to the caller. The constructor starts
 * them; run() then shows the input and closes the frame.
 */
#include "viewer/model_run.h"

#include <utility>

#include "viewer/console_output.h"

namespace varnook {
namespace {

CommandLine command_line_of(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    return CommandLine(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

ModelRun::ModelRun(ByteSource& source, std::vector<std::string> arguments, const ModelRunOptions& options)
    : frame(command_line_of(arguments), source),
      display(options.columns, options.rows),
      console(options.display != nullptr ? *options.display : display,
              options.pause != nullptr ? *options.pause : no_pause_,
              [this](std::uint16_t code) { frame.exit_program(code); }),
      viewer(frame, console, options.title) {
    frame.init_frame();
    frame.terminate = [](int code) { throw ProcessEnded{code}; };
    console.start_console();
    bind_standard_output(frame.standard_output, console);
    console.keep_history(options.history);
}

int ModelRun::run() {
    int status = -1;
    // An exit taken inside show_input throws past close_process, and its code, say 255, is
    // returned; a normal return gives -1 here and `status` counts.
    const int ended = exit_code_of([&] {
        viewer.show_input();
        status = frame.close_process(0);
    });
    return ended >= 0 ? ended : status;
}

}  // namespace varnook
