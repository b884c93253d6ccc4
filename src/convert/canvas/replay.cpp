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

// Thrown by the replay's pause to end a run at one of its bounds.
struct ReplayEnded {
    ReplayCut cut;
};

// The replay's pause: it takes no time, and moves model time on. The frame
// times a pause passes over all show the screen as it stands when the pause
// starts, since bytes are drawn in no time. One frame is pending: its delay
// grows for as long as the screen stays the same, and it goes to the sink
// when a different screen comes, with the cells it changed from the frame
// before (found by the one comparison that tells the screens apart).
class ReplayClock final : public Pause {
public:
    ReplayClock(const ReplayOptions& options, FrameSink& sink)
        : sink_(sink), frame_ms_(std::max(options.frame_ms, 1u)), hold_ms_(options.hold_ms),
          max_frames_(options.max_frames), max_model_ms_(options.max_model_ms) {}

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
        if (end > max_model_ms_) throw ReplayEnded{ReplayCut::model_time};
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
        return ReplaySummary{now_, frames_, ReplayCut::none};
    }

    ReplaySummary cut(ReplayCut why) const { return ReplaySummary{now_, frames_, why}; }

private:
    // The screen as it stands is shown for `delay` more.
    void show_screen(std::uint64_t delay) {
        if (!has_pending_) return take_screen(delay, CellRect{0, 0, pending_.columns, pending_.rows});
        // Every change of the grid is followed by a show on the run's
        // display, so with no show since the screen last matched, it still does.
        const CellRect changed =
            run_->display.shows == matched_shows_ ? CellRect{} : difference();
        matched_shows_ = run_->display.shows;
        if (changed.empty()) {
            pending_delay_ += delay;
            return;
        }
        pass_pending();
        take_screen(delay, changed);
    }

    // The cells of the screen that differ from the pending frame's.
    CellRect difference() const {
        const ScreenGrid& screen = run_->screen();
        const int columns = pending_.columns;
        const std::size_t row_bytes = static_cast<std::size_t>(columns) * sizeof(ScreenCell);
        const auto kept = [&](int row) { return pending_.cells.data() + static_cast<std::size_t>(row) * columns; };
        int top = 0;
        while (top < pending_.rows && std::memcmp(screen.row_cells(top), kept(top), row_bytes) == 0) ++top;
        if (top == pending_.rows) return {};
        int bottom = pending_.rows - 1;
        while (std::memcmp(screen.row_cells(bottom), kept(bottom), row_bytes) == 0) --bottom;
        int left = columns, right = -1;
        for (int row = top; row <= bottom; ++row) {
            const ScreenCell* now = screen.row_cells(row);
            const ScreenCell* before = kept(row);
            int first = 0;
            while (first < left && now[first] == before[first]) ++first;
            left = std::min(left, first);
            int last = columns - 1;
            while (last > right && now[last] == before[last]) --last;
            right = std::max(right, last);
        }
        return CellRect{left, top, right - left + 1, bottom - top + 1};
    }

    // The screen becomes the pending frame; only its changed rows are copied.
    void take_screen(std::uint64_t delay, const CellRect& changed) {
        const ScreenGrid& screen = run_->screen();
        for (int row = changed.row; row < changed.row + changed.rows; ++row) {
            std::copy_n(screen.row_cells(row), pending_.columns,
                        pending_.cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(pending_.columns));
        }
        matched_shows_ = run_->display.shows;
        pending_delay_ = delay;
        pending_changed_ = changed;
        has_pending_ = true;
    }

    // A delay beyond what the sink takes (some 49 days) is cut to the most it takes.
    void pass_pending() {
        if (!has_pending_) return;
        if (frames_ == max_frames_) throw ReplayEnded{ReplayCut::frames};
        sink_.frame(pending_, static_cast<unsigned>(std::min<std::uint64_t>(pending_delay_, UINT_MAX)), pending_changed_);
        ++frames_;
        has_pending_ = false;
    }

    const ModelRun* run_ = nullptr;
    FrameSink& sink_;
    const std::uint64_t frame_ms_;
    const std::uint64_t hold_ms_;
    const long max_frames_;
    const std::uint64_t max_model_ms_;
    std::uint64_t now_ = 0;         // model time
    std::uint64_t next_frame_ = 0;  // the first frame time not yet taken
    Canvas pending_;
    CellRect pending_changed_;      // its cells that differ from the frame passed before it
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
    try {
        run.run();
        return clock.finish();
    } catch (const ReplayEnded& ended) {
        return clock.cut(ended.cut);
    }
}

}  // namespace varnook
