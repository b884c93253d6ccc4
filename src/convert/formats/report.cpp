/*
 * Writes one record for each index entry whose report was made, as tab-separated lines or as JSON
 * Lines. fields_of turns an entry into an ordered list of names and values, and both writers walk
 * that same list, so a field added there appears in both forms. Text from outside is escaped
 * before it enters a Value; the TSV writer can then copy it unchanged, and the JSON writer has
 * only quotes and backslashes left to escape. Each record is finished before pass_on(), so a sink
 * may take it at once.
 */
#include "convert/formats/report.h"

#include "convert/formats/text.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

// One value of a record; `text` values are quoted in JSON, the others are
// numbers, true, false or null as they stand.
struct Value {
    std::string text;
    bool quoted = false;
    bool missing = false;  // no value: empty in TSV, null in JSON
};

Value number(std::uint64_t value) { return {std::to_string(value)}; }
Value signed_number(long value) { return {std::to_string(value)}; }
Value text(std::string value) { return {std::move(value), true}; }
Value flag(bool value) { return {value ? "true" : "false"}; }
// Differs from text("") only in JSON, which gets null for the one and an empty string for the
// other; in TSV both leave the column empty.
Value none() { return {"", false, true}; }

// The attribute bytes as two hexadecimal digits each, comma-separated.
std::string attribute_set(const std::uint64_t (&bits)[4]) {
    // The 256 flags lie in four words: the upper two bits of the value choose the word, the lower
    // six the bit. Value 112 is bit 48 of word 1. Values come out in ascending order, so flags 7
    // and 112 give "07,70".
    std::string set;
    for (unsigned value = 0; value < 256; ++value) {
        if ((bits[value >> 6] >> (value & 63) & 1) == 0) continue;
        if (!set.empty()) set += ',';
        append_hex_byte(set, static_cast<unsigned char>(value));
    }
    return set;
}

// Bits 0 to 31 stand for the control bytes of the same number, and bit 32 stands for byte 127,
// which would not fit a 64-bit set at its own place. Bits 7 and 8 give "07,08".
std::string control_set(std::uint64_t bits) {
    std::string set;
    for (unsigned value = 0; value <= 32; ++value) {
        if ((bits >> value & 1) == 0) continue;
        if (!set.empty()) set += ',';
        append_hex_byte(set, static_cast<unsigned char>(value == 32 ? 127 : value));
    }
    return set;
}

struct Field {
    std::string name;
    Value value;
};

// The record's fields, in the order the header lists them, in place of
// those `fields` held (one vector for every record, its room kept).
void fields_of(const IndexEntry& entry, std::vector<Field>& fields) {
    const ReportRecord& record = entry.report;
    const RunFacts& facts = record.facts;
    fields.clear();
    fields.push_back({"name", text(escaped_name(entry.name))});
    fields.push_back({"bytes", number(record.bytes)});
    fields.push_back({"bytes_read", number(facts.bytes_read)});
    fields.push_back({"bytes_after_end", number(record.bytes_after_end())});
    const SauceRecord* sauce = record.sauce ? &*record.sauce : nullptr;
    // Keeps an input without a record apart from a record whose field is blank: the first gives no
    // value, the second an empty text.
    auto sauce_text = [&](std::string SauceRecord::*member) {
        return sauce != nullptr ? text(report_text(sauce->*member)) : none();
    };
    fields.push_back({"sauce", flag(sauce != nullptr)});
    fields.push_back({"title", sauce_text(&SauceRecord::title)});
    fields.push_back({"author", sauce_text(&SauceRecord::author)});
    fields.push_back({"group", sauce_text(&SauceRecord::group)});
    fields.push_back({"date", sauce_text(&SauceRecord::date)});
    // The stored number as it is, not the checked SauceRecord::width(), so a 0 or a width larger
    // than a screen can have still shows.
    fields.push_back({"sauce_width", sauce != nullptr ? number(sauce->tinfo1) : none()});
    fields.push_back({"sauce_flags", sauce != nullptr ? number(sauce->flags) : none()});
    fields.push_back({"comments", sauce != nullptr ? number(sauce->comments) : none()});
    fields.push_back({"columns", signed_number(record.columns)});
    fields.push_back({"rows", signed_number(record.rows)});
    fields.push_back({"time_ms", number(facts.run_ms)});
    // One column for each line speed, with the speed in its name. The TSV header comes from the
    // first record written, so the records of a batch must have the same speeds in the same order.
    // A speed must not be 0, since line_ms divides by it: 960 bytes at 2400 take 4000 ms.
    for (const unsigned bps : record.bps) fields.push_back({"time_ms_" + std::to_string(bps) + "bps", number(record.line_ms(bps))});
    fields.push_back({"pages", signed_number(facts.pages)});
    fields.push_back({"page_rows", signed_number(facts.rows_needed)});
    // Measured against the rows of the run, so the 24 and 25 in these names fit a 25-row screen.
    // There a run without scrolling whose max_row is 23 passes both tests, and one that reaches 24
    // passes only the second.
    fields.push_back({"fits24", flag(record.fits_one_row_fewer())});
    fields.push_back({"fits25", flag(record.fits_screen())});
    fields.push_back({"fits_under_title", flag(record.fits_under_title())});
    fields.push_back({"bottom_right", flag(facts.bottom_right)});
    fields.push_back({"wraps", signed_number(facts.wraps)});
    fields.push_back({"lone_line_feeds", signed_number(facts.lone_line_feeds)});
    fields.push_back({"stray_codes", signed_number(facts.stray_codes)});
    // Position 0 is a real position; only a negative number means that there was no stray code.
    fields.push_back({"first_stray", facts.first_stray >= 0 ? signed_number(facts.first_stray) : none()});
    fields.push_back({"blinking_cells", signed_number(record.blinking_cells())});
    fields.push_back({"attributes", text(attribute_set(facts.attributes))});
    fields.push_back({"raw_controls", signed_number(facts.raw_controls)});
    fields.push_back({"raw_control_set", text(control_set(facts.raw_control_set))});
    fields.push_back({"unlike", record.unlike.empty() ? none() : text(report_text(record.unlike))});
}

// Text that is already free of control bytes, as a JSON string.
void append_json_string(std::string_view value, std::string& out) {
    out += '"';
    std::size_t from = 0;  // the first byte not appended yet
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '"' && value[i] != '\\') continue;
        out.append(value.data() + from, i - from);
        out += '\\';
        // The quote or backslash itself is not copied here; it becomes the first byte of the next
        // run, right behind the backslash just added.
        from = i;
    }
    out.append(value.data() + from, value.size() - from);
    out += '"';
}

}  // namespace

std::string report_text(std::string_view cp437) {
    std::string shown;
    // The byte has to be unsigned: as a negative char, a CP437 byte from 128 up would pass the
    // test for being below 32 and be shown as a control byte.
    for (const unsigned char byte : cp437) {
        // The backslash is escaped too, so that one in the shown text always starts an escape and
        // cannot be confused with one from the field.
        if (byte < 32 || byte == 127 || byte == '\\') {
            shown += "\\x";
            append_hex_byte(shown, byte);
        } else {
            shown += cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
        }
    }
    return shown;
}

void write_report_tsv(const std::vector<IndexEntry>& entries, std::string_view, OutputSink& sink) {
    std::string& out = sink.bytes();
    bool header = false;
    std::vector<Field> fields;
    for (const IndexEntry& entry : entries) {
        if (!entry.report.made) continue;
        fields_of(entry, fields);
        // The header waits for the first made record, whose field names it takes. A batch without
        // any such record writes nothing at all, not even a header.
        if (!header) {
            for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? "\t" : "") + fields[i].name;
            out += '\n';
            header = true;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += '\t';
            out += fields[i].value.text;
        }
        out += '\n';
        sink.pass_on();
    }
}

void write_report_json(const std::vector<IndexEntry>& entries, std::string_view, OutputSink& sink) {
    std::string& out = sink.bytes();
    std::vector<Field> fields;
    for (const IndexEntry& entry : entries) {
        if (!entry.report.made) continue;
        out += '{';
        bool first = true;
        fields_of(entry, fields);
        for (const Field& field : fields) {
            if (!first) out += ',';
            first = false;
            append_json_string(field.name, out);
            out += ':';
            // Tested first because a missing value is unquoted and its text is empty: the last
            // branch would leave nothing after the colon.
            if (field.value.missing) out += "null";
            else if (field.value.quoted) append_json_string(field.value.text, out);
            else out += field.value.text;
        }
        out += "}\n";
        sink.pass_on();
    }
}

}  // namespace varnook
