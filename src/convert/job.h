// One input's job: its bytes loaded once, its look settled, the canvases and
// the replay its formats draw from model runs, its outputs written (or kept
// for standard output), its messages and its entry in the index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/formats/index_page.h"
#include "convert/inputs.h"
#include "convert/options.h"
#include "convert/output_files.h"
#include "convert/picture/font.h"
#include "convert/standard_output.h"

namespace varnook {

struct Outcome {
    std::string messages;             // whole lines for standard error
    std::string standard_output;      // bytes for standard output, not yet written
    bool failed = false;
    bool ready = false;
    std::optional<IndexEntry> entry;  // with --index, once converted
};

// What a worker keeps from one input to the next, so that its buffers are
// not allocated and faulted in again for each.
struct JobBuffers {
    std::vector<std::uint8_t> input;
    std::string output;
};

// Where a job's outputs go: the folders of its files, or standard output
// at the input's turn (`index`, its place in the inputs' order).
struct OutputPlaces {
    const OutputTree& files;
    OrderedOutput& standard_output;
    std::size_t index;
};

// Converts `input` as the options say, with `font` for the pictures (null
// when there is none), writing files through the temporary file slot
// `writer`; what happened goes to `outcome`.
void convert_input(const ConvertOptions& options, const BitmapFont* font, int writer, const Input& input,
                   Outcome& outcome, JobBuffers& buffers, const OutputPlaces& places);

}  // namespace varnook
