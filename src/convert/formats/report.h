// The report of a batch: one record per input, as tab-separated lines under a
// header line, or as JSON Lines. Text from outside is shown as the messages
// show it: a name through escaped_name, a SAUCE field from CP437 as UTF-8,
// with control bytes, tab, line feed and backslash as \xHH in both forms
// (JSON then escapes what is left as it must).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/formats/index_page.h"
#include "convert/formats/output_sink.h"

namespace varnook {

void write_report_tsv(const std::vector<IndexEntry>& entries, std::string_view name, OutputSink& sink);
void write_report_json(const std::vector<IndexEntry>& entries, std::string_view name, OutputSink& sink);

// A SAUCE field (CP437) as the report shows it.
std::string report_text(std::string_view cp437);

}  // namespace varnook
