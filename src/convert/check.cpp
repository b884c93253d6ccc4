/*
 * Turns a comma-separated list of checks into rules, then holds a run's recorded facts against
 * them. parse_check_rules splits the list and reads the limits through seconds_of and bps_of,
 * which refuse bad numbers. broken_rules takes the parsed rules with a finished record and returns
 * one message for each broken rule, in the order of the list. Nothing is kept between the two
 * calls but the rules the caller holds.
 */
#include "convert/check.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "process/escaped_name.h"

namespace varnook {

// Shown only in the message for an unknown check; the parser does not read it. A new check needs
// its name here, an entry or prefix branch in parse_check_rules and a case in broken_rules.
const char check_rule_names[] =
    "fits24, fits25, no-bottom-right, crlf, no-stray-codes, no-blink, max-time=SECONDS, max-bps-time=BPS:SECONDS";

namespace {

// Comparing `end` with the string's full size refuses trailing text and an embedded NUL. errno
// must be cleared first, as strtod sets it only on a range error. Zero is a valid limit; infinity
// and NaN are not. `seconds` is written even when the result is false.
bool seconds_of(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0 && std::isfinite(seconds) && seconds >= 0;
}

bool bps_of(const std::string& text, unsigned& bps) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // strtoul takes a minus sign and wraps the value, so the sign is refused by hand. The upper
    // bound also keeps the value within an unsigned.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value < 1 || value > 100000000) return false;
    bps = static_cast<unsigned>(value);
    return true;
}

std::string ms_as_seconds(std::uint64_t ms) {
    std::string text = std::to_string(ms / 1000) + ".";
    // Adding 1000 keeps the leading zeros, and substr(1) drops the 1 again: 61005 ms gives "1005",
    // then "005", so "61.005 s".
    const std::string fraction = std::to_string(1000 + ms % 1000);
    return text + fraction.substr(1) + " s";
}

}  // namespace

// Rules are appended to what `rules` holds, and those read before a bad item stay there on
// failure. An empty item is unknown, so an empty list or a trailing comma fails.
bool parse_check_rules(const std::string& list, std::vector<CheckRule>& rules, std::string& error) {
    static constexpr std::pair<std::string_view, CheckKind> plain[] = {
        {"fits24", CheckKind::fits24},       {"fits25", CheckKind::fits25},
        {"no-bottom-right", CheckKind::no_bottom_right}, {"crlf", CheckKind::crlf},
        {"no-stray-codes", CheckKind::no_stray_codes}, {"no-blink", CheckKind::no_blink},
    };
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        CheckRule rule{CheckKind::fits24, item};
        bool known = false;
        for (const auto& [name, kind] : plain) {
            if (item == name) rule.kind = kind, known = true;
        }
        if (!known && item.starts_with("max-time=")) {
            rule.kind = CheckKind::max_time;
            known = seconds_of(item.substr(9), rule.seconds);
        } else if (!known && item.starts_with("max-bps-time=")) {
            rule.kind = CheckKind::max_bps_time;
            const std::string value = item.substr(13);
            const std::size_t colon = value.find(':');
            // The colon is tested first, since the splits below rely on its position: "9600:30"
            // gives 9600 bps and 30 seconds.
            known = colon != std::string::npos && bps_of(value.substr(0, colon), rule.bps) &&
                    seconds_of(value.substr(colon + 1), rule.seconds);
        }
        if (!known) {
            error = "unknown check: '" + escaped_name(item) + "' (" + check_rule_names + ")";
            return false;
        }
        rules.push_back(rule);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::vector<std::string> broken_rules(const ReportRecord& record, const std::vector<CheckRule>& rules) {
    std::vector<std::string> broken;
    const RunFacts& facts = record.facts;
    const std::string screen = std::to_string(record.columns) + " x ";
    for (const CheckRule& rule : rules) {
        std::string what;
        switch (rule.kind) {
        case CheckKind::fits24:
            // max_row counts from 0, hence the 1 added: 3 scrolls with the cursor down to row 24
            // need 28 rows.
            if (!record.fits_one_row_fewer())
                what = "needs " + std::to_string(facts.scrolls + facts.max_row + 1) + " rows; " + screen +
                       std::to_string(record.rows - 1) + " has room for " + std::to_string(record.rows - 1);
            break;
        case CheckKind::fits25:
            if (!record.fits_screen())
                what = "scrolls " + std::to_string(facts.scrolls) + " rows on " + screen + std::to_string(record.rows);
            break;
        case CheckKind::no_bottom_right:
            if (facts.bottom_right)
                what = "writes the bottom-right cell of " + screen + std::to_string(record.rows) +
                       ", which scrolls a terminal that wraps at once";
            break;
        case CheckKind::crlf:
            if (facts.lone_line_feeds > 0)
                what = std::to_string(facts.lone_line_feeds) + " line feeds without a carriage return";
            break;
        case CheckKind::no_stray_codes:
            if (facts.stray_codes > 0)
                what = std::to_string(facts.stray_codes) + " @-sequences shown as text, the first at byte " +
                       std::to_string(facts.first_stray);
            break;
        case CheckKind::no_blink:
            if (record.blinking_cells() > 0) what = std::to_string(record.blinking_cells()) + " blinking cells";
            break;
        case CheckKind::max_time:
            // Only a time over the limit breaks the rule: with max-time=1.5, 1500 ms passes and
            // 1501 ms does not.
            if (static_cast<double>(facts.run_ms) > rule.seconds * 1000)
                what = "takes " + ms_as_seconds(facts.run_ms) + " in the viewer";
            break;
        case CheckKind::max_bps_time:
            if (static_cast<double>(record.line_ms(rule.bps)) > rule.seconds * 1000)
                what = "takes " + ms_as_seconds(record.line_ms(rule.bps)) + " at " + std::to_string(rule.bps) + " bps";
            break;
        }
        // An empty `what` means the rule holds. The message starts with the item as it was typed,
        // limits included, so two max-time rules can be told apart.
        if (!what.empty()) broken.push_back(rule.text + ": " + what);
    }
    return broken;
}

}  // namespace varnook
