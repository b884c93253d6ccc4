// A model run of the whole viewer with a fake byte source and a pause that
// only records, for tests that look at the model screen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory_display.h"
#include "process/process_frame.h"
#include "viewer/model_run.h"
#include "viewer/viewer_driver.h"

namespace varnook::testing {

using varnook::ProcessEnded;

// Named byte strings to open, standard input as handle 0; counts the calls
// and can deliver in small pieces or fail a read.
class FakeSource final : public ByteSource {
public:
    std::map<std::string, std::string> files;
    std::string standard_input;
    std::size_t piece = 128;      // the most one read delivers
    int fail_read_number = 0;     // the read request (1, 2, ...) that fails; 0: none
    int opens = 0;
    int reads = 0;

    int open_read_only(const std::string& name, int& error) override;
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override;

private:
    std::vector<std::string> contents_{""};  // by handle; handle 0 reads standard_input
    std::vector<std::size_t> offsets_{0};
};

class RecordingPause final : public Pause {
public:
    void pause_ms(unsigned milliseconds) override {
        pauses.push_back(milliseconds);
        if (during) during(milliseconds);
    }
    std::vector<unsigned> pauses;
    std::function<void(unsigned)> during;  // runs inside each pause
};

struct Rig {
    explicit Rig(std::vector<std::string> arguments = {"varnook"}, int columns = default_columns,
                 int rows = default_rows);

    // Runs the viewer to its end; the exit code.
    int run() { return model.run(); }
    // Runs `action` and returns the exit code it ended the process with, or
    // -1 when it returned.
    template <typename Action>
    int exit_code_of(Action action) {
        return model.exit_code_of(action);
    }

    // Row `row` of the model screen as text (byte for byte), trailing blanks cut.
    std::string row_text(int row) const;
    const ScreenCell& cell(int column, int row) const { return console.grid().cell(column, row); }
    CellPosition cursor() const { return console.grid().cursor; }

    std::vector<std::string> arguments;
    FakeSource source;
    RecordingPause pause;
    ModelRun model;
    // The run's parts.
    ProcessFrame& frame;
    MemoryDisplay& display;
    Console& console;
    Viewer& viewer;
};

}  // namespace varnook::testing
