// The viewer run on a model screen, without pacing or title line, and the
// canvases drawn from it: the screen it leaves, the last page (every row that
// scrolled off since the last clear, and the screen), or every page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/canvas.h"
#include "process/input_stream.h"

namespace varnook {

enum class CanvasKind { screen, page, all };

struct CanvasOptions {
    int columns = 80;
    int rows = 25;
    CanvasKind kind = CanvasKind::page;
    bool split_pages = false;  // with `all`: one canvas a page
    long max_rows = 10000;     // rows kept in all the canvases together
    long expected_rows = 0;    // a guess of the rows, for room made at once
};

struct CanvasResult {
    std::vector<Canvas> canvases;  // one, or one a page with `split_pages`
    long rows_needed = 0;          // the rows the canvases would have had without the cap
    bool capped() const;
    long rows_kept() const;
};

// Runs the viewer over `source` (read as standard input) and draws the
// canvases the options ask for.
CanvasResult draw_canvases(ByteSource& source, const CanvasOptions& options);

// The input as the model reads it, from memory or a file descriptor (read in
// large blocks), ended after `limit` bytes; with `unix_lines` a line feed not
// preceded by a carriage return is read as CR LF. A failed read is kept in
// `error` and reads as the end.
class ConvertSource final : public ByteSource {
public:
    // Bytes in memory (not copied).
    ConvertSource(const std::uint8_t* data, std::size_t size, bool unix_lines);
    // A descriptor read from where it stands, at most `limit` bytes.
    ConvertSource(int descriptor, std::uint64_t limit, bool unix_lines);

    int open_read_only(const std::string&, int& error) override;
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override;

    int error = 0;

private:
    bool fill();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
    int descriptor_ = -1;
    std::uint64_t left_ = 0;
    std::vector<std::uint8_t> block_;
    bool unix_lines_;
    bool after_cr_ = false;
    bool lf_owed_ = false;
};

}  // namespace varnook
