// The index page of a folder of outputs: every converted input with its
// thumbnail, title, size and a link to each output, as a self-contained
// page with the HTML output's safety (no script, nothing from outside the
// folder).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/formats/output_sink.h"
#include "convert/formats/report_record.h"

namespace varnook {

struct IndexLink {
    std::string label;  // the format's name, e.g. "html" or "png p2"
    std::string path;   // of a file below the index's folder, any bytes
};

struct IndexEntry {
    std::string name;       // the input's shown name, any bytes
    std::string title;      // a SAUCE title or the name, any bytes
    std::string author;     // the SAUCE record's, as UTF-8, or empty
    std::string group;
    std::string date;       // CCYYMMDD, or empty
    int columns = 0;        // the size of the canvas drawn
    int rows = 0;
    std::uint64_t bytes = 0;      // the input's size
    std::uint64_t run_ms = 0;     // its run at the viewer's pace, 0 when not known
    std::string thumbnail;  // relative path of its thumbnail, or empty
    std::string page;       // relative path of the output the card opens, or empty
    std::vector<IndexLink> links;
    std::string failure;    // why it was not converted, or empty
    ReportRecord report;    // with a report or --check
};

// The page, entries in the order given, titled by `name` (any bytes). Titles and names are shown through escaped_name, labels as UTF-8
// text (a byte that begins no well-formed sequence as U+FFFD), paths through
// relative_url.
void write_index_page(const std::vector<IndexEntry>& entries, std::string_view name, OutputSink& sink);

// A size as a card shows it: "12 bytes", "3.4 KiB", "12 KiB", "1.2 MiB";
// one decimal below 10 of a unit, the unit the one the rounded figure
// stays below 1024 in.
std::string size_text(std::uint64_t bytes);

// A relative path (any bytes) as the text of an href: each segment
// percent-encoded but for unreserved characters, '/' kept between them (a
// leading '/' is encoded: the link stays relative). "." and ".." segments
// are kept: the path is the caller's, of a file below the folder.
std::string relative_url(std::string_view path);

}  // namespace varnook
