// Watches one model run for its facts (RunFacts): the bytes the viewer reads,
// what it shows and where, what scrolls and what clears, through the run's
// own source, pause, history, display and standard output. What it is handed
// it passes on, so that the canvases of the run are drawn from it as ever.
// It reads only the screen and the bytes shown, in order, and counts the
// pauses without waiting: the run joins its writes and leaves its pauses out.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/display.h"
#include "console/pause.h"
#include "convert/canvas/canvas.h"
#include "process/input_stream.h"

namespace varnook {

class ModelRun;

class FactsWatch final : public Display, public Pause, public ScreenHistory, public ByteSource {
public:
    // `pause` and `history` (or null) are the run's own; `columns` x `rows`
    // the display's size. The pause is told of the run's time at its end
    // (a pause that counts model time, not one that waits).
    FactsWatch(ByteSource& source, Pause& pause, ScreenHistory* history, int columns, int rows, RunFacts& facts);

    // The run it watches, before it runs: its standard output is followed
    // from here on.
    void watch(ModelRun& run);
    // After the run: the facts of the screen it leaves and of its input.
    void finish();

    int open_read_only(const std::string& name, int& error) override { return source_.open_read_only(name, error); }
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override;

    void pause_ms(unsigned milliseconds) override;
    bool takes_time() const override { return false; }

    void row_scrolled_off(const ScreenGrid& screen) override;
    void blank_rows_scrolled_off(const ScreenGrid& screen, int count) override;
    void screen_cleared(const ScreenGrid& screen) override;

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) override;
    bool follows_each_write() const override { return false; }
    bool follows_written_bytes() const override { return true; }

private:
    // The bytes given to the run's input stream and still unread in it: the
    // offset of the next byte the viewer reads.
    std::uint64_t offset() const;
    void note_cells(const ScreenCell* cells, std::size_t count);
    // The cells of a row of the screen: of a row the grid knows as blank,
    // its fill, its cells left unmade (for the history too).
    void note_row_cells(const ScreenGrid& screen, int row);
    // `count` spaces in `fill`.
    void note_fill(CellAttribute fill, long count);
    // The cursor's row after a show.
    void note_row(int row);
    // Follows the bytes of a show from where the last one left the cursor.
    void follow(const ScreenGrid& grid, std::span<const std::uint8_t> written);
    // A write to the run's standard output, before it is passed on: the
    // interpreter shows there what is no code, '@' first (the copy loop
    // hands every '@' to the interpreter).
    void note_output(std::span<const std::uint8_t> written);

    ByteSource& source_;
    Pause& pause_;
    ScreenHistory* history_;
    const int columns_;
    const int rows_;
    RunFacts& facts_;
    const ModelRun* run_ = nullptr;
    const InputStream* input_ = nullptr;  // the run's
    std::uint64_t given_ = 0;        // bytes the source gave the stream
    std::uint64_t pause_offset_ = 0; // the offset of the byte read after the last pause (an '@' before its code)
    std::uint64_t paused_ms_ = 0;    // the pauses so far, passed on to the run's at the end
    bool started_ = false;           // the clear every run starts with has been seen
    bool after_cr_ = false;
    int column_ = 0;                 // the cursor after the bytes shown so far
    int row_ = 0;
};

}  // namespace varnook
