// The checks of --check: rules a display file should keep, each break said as
// "NAME: RULE: what".
#pragma once

#include <string>
#include <vector>

#include "convert/formats/report_record.h"

namespace varnook {

enum class CheckKind { fits24, fits25, no_bottom_right, crlf, no_stray_codes, no_blink, max_time, max_bps_time };

struct CheckRule {
    CheckKind kind;
    std::string text;         // as given, for the messages
    double seconds = 0;       // max-time, max-bps-time
    unsigned bps = 0;         // max-bps-time
};

// The rules of a comma-separated list; false, with `error` set, for one
// that is no rule.
bool parse_check_rules(const std::string& list, std::vector<CheckRule>& rules, std::string& error);

// The rules `record` breaks, each as "RULE: what".
std::vector<std::string> broken_rules(const ReportRecord& record, const std::vector<CheckRule>& rules);

// The rule names, for the help.
extern const char check_rule_names[];

}  // namespace varnook
