// One input's conversion: the canvases and the replay its formats draw from
// one load of its bytes, its outputs written (or kept for standard output),
// its messages, and its entry in the index; and the names of the outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert_options.h"
#include "convert/index_page.h"
#include "convert/inputs.h"
#include "convert/pictures.h"

namespace varnook {

// The name of the thumbnail written beside the outputs, and of the index.
inline constexpr char thumbnail_extension[] = "thumb.png";
inline constexpr char index_name[] = "index.html";

struct Outcome {
    std::string messages;             // whole lines for standard error
    std::string standard_output;      // bytes for standard output
    bool failed = false;
    bool ready = false;
    std::optional<IndexEntry> entry;  // with --index, once converted
};

// What a worker keeps from one input to the next, so that its buffers are
// not allocated and faulted in again for each.
struct ConversionBuffers {
    std::vector<std::uint8_t> input;
    std::string output;
};

// Where the outputs of a run go.
class OutputNames {
public:
    explicit OutputNames(const ConvertOptions& options) : options_(options) {}

    // An output's name below -O's folder: the input's, a page number, the extension.
    static std::string relative_output(const Input& input, const char* extension, int page);
    // Its path: -o's, or below -O's folder.
    std::string output_path(const Input& input, const char* extension, int page) const;
    // Whether the format's outputs are one a page of the all canvas.
    bool split_format(Format format) const;
    // Whether the format is the replay.
    bool replays(Format format) const;
    // False when the outputs go to standard output.
    bool writes_files() const;
    // True with -u when every output of the input is newer than the input.
    bool up_to_date(const Input& input) const;

private:
    const ConvertOptions& options_;
};

// Converts `input` as the options say, with `font` for the pictures (null,
// or not ready, when there is none), writing files through the temporary
// file slot `writer`; what happened goes to `outcome`.
void convert_input(const ConvertOptions& options, const PictureFont* font, int writer, const Input& input,
                   Outcome& outcome, ConversionBuffers& buffers);

}  // namespace varnook
