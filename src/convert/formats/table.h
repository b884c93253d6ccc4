// The formats the converter writes, one row each: what the command line,
// the help, the messages, the names of the outputs and the writing of them
// all read. Adding a format is a writer and a row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/canvas/canvas.h"
#include "convert/formats/index_page.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

// Writes one canvas of an input.
using CanvasWriter = void (*)(const Canvas& canvas, const Look& look, OutputSink& sink);
// Writes the frames of a replay of an input, on a screen of columns x rows.
using ReplayWriter = void (*)(const Look& look, int columns, int rows, const FrameRun& run, OutputSink& sink);
// Writes one output for the whole batch, from the entries of its inputs;
// `name` is the output folder's.
using BatchWriter = void (*)(const std::vector<IndexEntry>& entries, std::string_view name, OutputSink& sink);

// Who asks for a format: -t (and -o's extension), or an option of its own.
enum class ChosenBy { to, thumbnail_option, index_option };

struct Format {
    std::string_view name;        // as -t takes it; the index's label for its outputs
    std::string_view extension;   // of the outputs under -O: NAME.EXTENSION
    std::string_view other_extension;  // another that -o's name may end in, or empty
    std::string_view description; // for the help
    ChosenBy chosen_by;
    bool needs_font;
    CanvasKind canvas;            // drawn when --canvas does not say
    bool splits_pages;            // with --split-pages, an output for each page
    // One of the writers: per input (with a replay writer for --replay), or per batch.
    CanvasWriter write = nullptr;
    ReplayWriter write_replay = nullptr;
    BatchWriter write_batch = nullptr;
    bool binary = false;          // bytes that are no text: never sent to a terminal
    bool gallery = false;         // written when --index is given without -t
    int page_rank = 0;            // an index card opens the output of the lowest rank (0: none)
    std::string_view batch_name = {};  // a per-batch output's file name under -O, when not `name`

    bool per_batch() const { return write_batch != nullptr; }
};

// Every format, those -t takes first, in the order the help lists them.
std::span<const Format> formats();

// The format -t calls `name` (in any case), or null.
const Format* format_named(std::string_view name);
// The format an output file's name asks for by its extension (in any case);
// the first when none does.
const Format& format_of_path(std::string_view path);
// The format an option of its own asks for.
const Format& format_chosen_by(ChosenBy option);
// The names -t takes, comma-separated ("utf8, ans, ...").
std::string format_names();
// The formats -t takes that --index writes when -t does not say.
std::vector<const Format*> gallery_formats();
// Of `written`, the one an index card opens: the lowest page rank; null for none.
const Format* page_format(const std::vector<const Format*>& written);

}  // namespace varnook
