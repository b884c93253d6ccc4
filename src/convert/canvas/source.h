// An input's bytes fed to the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "process/input_stream.h"

namespace varnook {

// The converter's name, in its messages and as the command line of its model
// runs.
inline constexpr char convert_program[] = "varnook-convert";

// The input as the model reads it, from memory or a file descriptor (read in
// large blocks), ended after `limit` bytes; with `unix_lines` a line feed not
// preceded by a carriage return is read as CR LF. A failed read is kept in
// `error` and reads as the end.
class ModelSource final : public ByteSource {
public:
    // Bytes in memory (not copied).
    ModelSource(const std::uint8_t* data, std::size_t size, bool unix_lines);
    // A descriptor read from where it stands, at most `limit` bytes.
    ModelSource(int descriptor, std::uint64_t limit, bool unix_lines);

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

// Whether the viewer, reading `source` to its end, stops before the end: at
// a byte 26 between codes. False when it reads on to the end, as it does
// when an @-code reads the last 26 as one of its bytes.
bool viewer_stops_before_end(ByteSource& source);

}  // namespace varnook
