// The whole viewer on a model screen: the process frame, an in-memory
// display (or one the caller brings) and the console, started as the program
// starts them, with pauses that wait for nothing unless the caller brings its
// own. The end of the process is an exception here, so the screen outlives
// the run; the end of the input, the way every whole run ends, returns
// instead (a first exception in a process costs the unwinder's set-up).
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory_display.h"
#include "console/pause.h"
#include "process/input_stream.h"
#include "process/process_frame.h"
#include "viewer/viewer_driver.h"

namespace varnook {

// Thrown by a model run's `terminate` in place of ending the process.
struct ProcessEnded {
    int code;
};

// A pause that returns at once.
class NoPause final : public Pause {
public:
    void pause_ms(unsigned) override {}
    bool takes_time() const override { return false; }
};

struct ModelRunOptions {
    int columns = default_columns;  // the size the run's own display reports
    int rows = default_rows;
    TitleLine title = TitleLine::shown;
    Pause* pause = nullptr;            // null: no pause waits
    ScreenHistory* history = nullptr;  // told of what leaves the screen
    Display* display = nullptr;        // null: the run's own `display` (columns x rows)
};

class ModelRun {
public:
    // `arguments` is the command line, program name first; the input comes
    // from `source` as the program's comes from its files and standard input.
    ModelRun(ByteSource& source, std::vector<std::string> arguments, const ModelRunOptions& options = {});

    // Runs the viewer to its exit; the exit code.
    int run();
    // Runs `action`; the exit code it ended the process with, or -1 when it
    // returned.
    template <typename Action>
    int exit_code_of(Action action) {
        try {
            action();
        } catch (const ProcessEnded& ended) {
            return ended.code;
        }
        return -1;
    }

    const ScreenGrid& screen() const { return console.grid(); }

private:
    NoPause no_pause_;

public:
    ProcessFrame frame;
    MemoryDisplay display;
    Console console;
    Viewer viewer;
};

}  // namespace varnook
