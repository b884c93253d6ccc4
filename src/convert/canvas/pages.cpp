#include "convert/canvas/pages.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "convert/canvas/run_facts.h"
#include "convert/canvas/source.h"
#include "viewer/model_run.h"

namespace varnook {
namespace {

using Row = std::vector<ScreenCell>;

// Rows of spaces in `fill` that show nothing.
bool blank_fill(CellAttribute fill) { return blank_in_start_up_colours(ScreenCell{' ', fill}); }

bool blank_cells(const ScreenCell* cells, int columns) {
    return std::all_of(cells, cells + columns, blank_in_start_up_colours);
}

// A row of the screen that shows nothing: blank glyphs in the start-up
// attribute. A row the grid knows as blank is told without reading its cells.
bool blank_row(const ScreenGrid& screen, int row) {
    CellAttribute fill;
    if (screen.blank_row(row, fill)) return blank_fill(fill);
    return blank_cells(screen.row_cells(row), screen.columns());
}

// Records the pages of a run: the rows that scroll off, and the screen at
// each clear. Rows beyond the cap are counted and not kept. For a `page`
// canvas only the last page is kept.
class PageRecorder final : public ScreenHistory {
public:
    explicit PageRecorder(const CanvasOptions& options) : options_(options) {
        const long rows = std::min(options.max_rows, std::max(options.expected_rows, 0L) + options.rows);
        current_.cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(options.columns));
    }

    void row_scrolled_off(const ScreenGrid& screen) override {
        ++page_needed_;
        if (kept_ >= options_.max_rows) return;
        columns_ = screen.columns();
        ++current_.rows;
        ++kept_;
        // Blank rows in one fill are counted, and their cells made only when
        // another row follows them or the page ends: a page that is cleared
        // away never makes them.
        CellAttribute fill;
        if (screen.blank_row(0, fill)) {
            if (blank_rows_ > 0 && fill != blank_fill_) add_blank_rows();
            blank_fill_ = fill;
            ++blank_rows_;
            return;
        }
        add_blank_rows();
        add_cells(screen.row_cells(0), static_cast<std::size_t>(columns_));
    }

    void blank_rows_scrolled_off(const ScreenGrid& screen, int count) override {
        page_needed_ += count;
        if (kept_ >= options_.max_rows) return;
        const long taken = std::min<long>(count, options_.max_rows - kept_);
        columns_ = screen.columns();
        current_.rows += static_cast<int>(taken);
        kept_ += taken;
        CellAttribute fill;
        screen.blank_row(0, fill);  // true: every row is blank
        if (blank_rows_ > 0 && fill != blank_fill_) add_blank_rows();
        blank_fill_ = fill;
        blank_rows_ += taken;
    }

    void screen_cleared(const ScreenGrid& screen) override {
        if (!started_) {  // the clear that every run starts with
            started_ = true;
            return;
        }
        if (options_.kind == CanvasKind::page) {
            kept_ -= current_.rows;
            made_ = 0;  // the cells stay, for the next page
            current_.rows = 0;
            blank_rows_ = 0;
            page_needed_ = 0;
            return;
        }
        finish_page(screen, false);
    }

    // Ends the page with the screen as it stands, down to its last row that
    // is not blank (the cursor's row too is left out when it is blank, and
    // so are blank rows that scrolled off below the last that is not). A
    // page on which nothing happened is left out, unless it would be the
    // only one.
    void finish_page(const ScreenGrid& screen, bool last) {
        const int columns = screen.columns();
        int rows = screen.rows();
        CellAttribute fill;
        if (screen.blank_since_clear(fill) && blank_fill(fill)) {
            rows = 0;  // as the loop below finds, without a look at each row
        } else {
            while (rows > 0 && blank_row(screen, rows - 1)) --rows;
        }
        const bool untouched = current_.rows == 0 && page_needed_ == 0 && rows == 0 && screen.cursor.row == 0 &&
                               screen.cursor.column == 0;
        if (untouched && !(last && pages_.empty())) return;
        columns_ = columns;
        if (rows == 0 && page_needed_ == current_.rows) drop_blank_rows_at_end();
        add_blank_rows();
        page_needed_ += rows;
        for (int row = 0; row < rows && kept_ < options_.max_rows; ++row) {
            add_cells(screen.row_cells(row), static_cast<std::size_t>(columns));
            ++current_.rows;
            ++kept_;
        }
        rows_needed_ += page_needed_;
        page_needed_ = 0;
        current_.columns = columns;
        current_.cells.resize(made_);
        if (current_.rows > 0 || pages_.empty()) pages_.push_back(std::move(current_));
        current_ = Canvas{};
        made_ = 0;
    }

    std::vector<Canvas> take_pages() { return std::move(pages_); }
    long rows_needed() const { return rows_needed_; }

private:
    // The next `count` cells of the page, to be written. The vector's cells
    // are made once (a ScreenCell is made one at a time, not copied as
    // bytes): a page cleared away leaves them to the next, whose rows are
    // then copied in as bytes.
    ScreenCell* room(std::size_t count) {
        const std::size_t used = made_ + count;
        if (used > current_.cells.size()) current_.cells.resize(used);
        ScreenCell* const cells = current_.cells.data() + made_;
        made_ = used;
        return cells;
    }
    void add_cells(const ScreenCell* cells, std::size_t count) {
        std::memcpy(static_cast<void*>(room(count)), cells, count * sizeof(ScreenCell));
    }

    // Makes the cells of the blank rows counted so far.
    void add_blank_rows() {
        if (blank_rows_ == 0) return;
        const auto count = static_cast<std::size_t>(blank_rows_) * static_cast<std::size_t>(columns_);
        std::fill_n(room(count), count, ScreenCell{' ', blank_fill_});
        blank_rows_ = 0;
    }

    // Leaves out the blank rows at the end of the page's scrolled-off rows:
    // those counted and not made when their fill is the start-up attribute,
    // then, when none is left counted, those made.
    void drop_blank_rows_at_end() {
        if (blank_rows_ > 0 && blank_fill(blank_fill_)) {
            current_.rows -= static_cast<int>(blank_rows_);
            kept_ -= blank_rows_;
            page_needed_ -= blank_rows_;
            blank_rows_ = 0;
        }
        if (blank_rows_ > 0) return;
        const auto columns = static_cast<std::size_t>(columns_);
        while (current_.rows > 0 && blank_cells(&current_.cells[made_ - columns], columns_)) {
            made_ -= columns;
            --current_.rows;
            --kept_;
            --page_needed_;
        }
    }

    const CanvasOptions& options_;
    bool started_ = false;
    Canvas current_;
    std::size_t made_ = 0;     // the cells of current_ in use; those after them are room
    std::vector<Canvas> pages_;
    long kept_ = 0;
    long page_needed_ = 0;
    long rows_needed_ = 0;
    int columns_ = 0;          // the screen's columns
    long blank_rows_ = 0;      // rows of current_ counted and not yet made: spaces in blank_fill_
    CellAttribute blank_fill_{};
};

Canvas canvas_of_screen(const ScreenGrid& screen) {
    Canvas canvas;
    canvas.columns = screen.columns();
    canvas.rows = screen.rows();
    canvas.cells.reserve(static_cast<std::size_t>(canvas.columns) * static_cast<std::size_t>(canvas.rows));
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = screen.row_cells(row);
        canvas.cells.insert(canvas.cells.end(), cells, cells + canvas.columns);
    }
    return canvas;
}

Canvas stacked(std::vector<Canvas>& pages, int columns) {
    if (pages.size() == 1) return std::move(pages[0]);
    Canvas all;
    all.columns = columns;
    for (auto& page : pages) {
        all.cells.insert(all.cells.end(), page.cells.begin(), page.cells.end());
        all.rows += page.rows;
    }
    return all;
}

}  // namespace

bool CanvasResult::capped() const { return rows_needed > rows_kept(); }

long CanvasResult::rows_kept() const {
    long rows = 0;
    for (const auto& canvas : canvases) rows += canvas.rows;
    return rows;
}

// A pause that waits for nothing and adds up the time it would have waited.
class PauseCount final : public Pause {
public:
    void pause_ms(unsigned milliseconds) override { total += milliseconds; }
    bool takes_time() const override { return false; }
    std::uint64_t total = title_pause_ms;  // the title is left out, and its pause with it
};

CanvasResult draw_canvases(ByteSource& source, const CanvasOptions& options) {
    PageRecorder recorder(options);
    PauseCount pauses;
    ModelRunOptions run_options;
    run_options.pause = &pauses;
    run_options.columns = options.columns;
    run_options.rows = options.rows;
    run_options.title = TitleLine::left_out;
    run_options.history = options.kind == CanvasKind::screen ? nullptr : &recorder;
    // The facts need the history: they are taken from a page canvas's run.
    std::optional<FactsWatch> facts;
    if (options.facts != nullptr && options.kind == CanvasKind::page) {
        facts.emplace(source, pauses, &recorder, options.columns, options.rows, *options.facts);
        run_options.pause = &*facts;
        run_options.history = &*facts;
        run_options.display = &*facts;
    }
    ModelRun run(facts ? static_cast<ByteSource&>(*facts) : source, {convert_program}, run_options);
    run.display.keep_written = false;
    run.display.each_write = false;  // only the screen and its history are read
    if (facts) facts->watch(run);
    run.run();
    if (facts) facts->finish();

    CanvasResult result;
    result.run_ms = pauses.total;
    if (options.kind == CanvasKind::screen) {
        result.canvases.push_back(canvas_of_screen(run.screen()));
        result.rows_needed = result.canvases.back().rows;
        return result;
    }
    recorder.finish_page(run.screen(), true);
    std::vector<Canvas> pages = recorder.take_pages();
    result.rows_needed = recorder.rows_needed();
    if (facts) {
        options.facts->run_ms = pauses.total;
        options.facts->rows_needed = result.rows_needed;
    }
    if (options.kind == CanvasKind::page || options.split_pages) {
        result.canvases = std::move(pages);
    } else {
        result.canvases.push_back(stacked(pages, options.columns));
    }
    for (auto& canvas : result.canvases) canvas.columns = options.columns;
    return result;
}

}  // namespace varnook
