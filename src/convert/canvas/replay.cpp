#include "convert/canvas/replay.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "convert/canvas/source.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

// Rows of cells are copied and compared as bytes.
static_assert(std::has_unique_object_representations_v<ScreenCell>);

// The replay's pause: it takes no time, and moves model time on. The frame
// times a pause passes over all show the screen as it stands when the pause
// starts, since bytes are drawn in no time. One frame is pending: its delay
// grows for as long as the screen stays the same, and it goes to the sink
// when a different screen comes.
class ReplayClock final : public Pause {
public:
    ReplayClock(const ReplayOptions& options, FrameSink& sink)
        : sink_(sink), frame_ms_(std::max(options.frame_ms, 1u)), hold_ms_(options.hold_ms) {}

    // The run whose screen the frames show, once its console has started
    // (the screen has its size) and before it runs.
    void watch(const ModelRun& run) {
        run_ = &run;
        const ScreenGrid& screen = run.screen();
        pending_.columns = screen.columns();
        pending_.rows = screen.rows();
        pending_.cells.resize(static_cast<std::size_t>(screen.columns()) * static_cast<std::size_t>(screen.rows()));
    }

    void pause_ms(unsigned milliseconds) override {
        const std::uint64_t end = now_ + milliseconds;
        if (next_frame_ < end) {
            const std::uint64_t taken = (end - next_frame_ + frame_ms_ - 1) / frame_ms_ * frame_ms_;
            show_screen(taken);
            next_frame_ += taken;
        }
        now_ = end;
    }

    // The run has ended: the screen it leaves is the last frame, held hold_ms.
    ReplaySummary finish() {
        show_screen(hold_ms_);
        pass_pending();
        return ReplaySummary{now_, frames_};
    }

private:
    // The screen as it stands is shown for `delay` more.
    void show_screen(std::uint64_t delay) {
        if (has_pending_ && screen_is_pending()) {
            pending_delay_ += delay;
            return;
        }
        pass_pending();
        take_screen(delay);
    }

    // Every change of the grid is followed by a show on the run's display,
    // so with no show since the screen last matched, it still does.
    bool screen_is_pending() {
        if (run_->display.shows == matched_shows_) return true;
        const ScreenGrid& screen = run_->screen();
        const std::size_t row_bytes = static_cast<std::size_t>(pending_.columns) * sizeof(ScreenCell);
        const ScreenCell* kept = pending_.cells.data();
        for (int row = 0; row < pending_.rows; ++row, kept += pending_.columns) {
            if (std::memcmp(screen.row_cells(row), kept, row_bytes) != 0) return false;
        }
        matched_shows_ = run_->display.shows;
        return true;
    }

    void take_screen(std::uint64_t delay) {
        const ScreenGrid& screen = run_->screen();
        ScreenCell* kept = pending_.cells.data();
        for (int row = 0; row < pending_.rows; ++row, kept += pending_.columns) {
            std::copy_n(screen.row_cells(row), pending_.columns, kept);
        }
        matched_shows_ = run_->display.shows;
        pending_delay_ = delay;
        has_pending_ = true;
    }

    // A delay beyond what the sink takes (some 49 days) is cut to the most it takes.
    void pass_pending() {
        if (!has_pending_) return;
        sink_.frame(pending_, static_cast<unsigned>(std::min<std::uint64_t>(pending_delay_, UINT_MAX)));
        ++frames_;
        has_pending_ = false;
    }

    const ModelRun* run_ = nullptr;
    FrameSink& sink_;
    const std::uint64_t frame_ms_;
    const std::uint64_t hold_ms_;
    std::uint64_t now_ = 0;         // model time
    std::uint64_t next_frame_ = 0;  // the first frame time not yet taken
    Canvas pending_;
    bool has_pending_ = false;
    std::uint64_t pending_delay_ = 0;
    int matched_shows_ = 0;         // the display's shows when the screen last matched pending_
    long frames_ = 0;
};

}  // namespace

ReplaySummary replay(ByteSource& source, const ReplayOptions& options, FrameSink& sink) {
    ReplayClock clock(options, sink);
    ModelRunOptions run_options;
    run_options.columns = options.columns;
    run_options.rows = options.rows;
    run_options.title = TitleLine::shown;
    run_options.pause = &clock;
    ModelRun run(source, {convert_program}, run_options);
    run.display.keep_written = false;
    clock.watch(run);
    run.run();
    return clock.finish();
}

}  // namespace varnook
