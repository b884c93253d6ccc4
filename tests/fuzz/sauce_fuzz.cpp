// The SAUCE reader over fuzz bytes: the end of an input, seen whole or as
// the last bytes of a larger one. Checked: the data never grows and loses at
// most a trailer; without "SAUCE00" in the last 128 bytes there is no
// record and nothing is taken off; a record's text fields fit theirs, its
// width is one a screen can have, and written again behind any data it
// reads back as the same fields.
//
// Input: a choice byte (how much larger than the bytes the input is said to
// be: 0, or up to 2^40 more), then the input's last bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/formats/sauce.h"
#include "fuzz_input.h"

namespace varnook::fuzz {

void check_input(FuzzInput& input) {
    const std::uint8_t choice = input.byte();
    std::span<const std::uint8_t> tail = input.rest();
    if (tail.size() > sauce_trailer_limit) tail = tail.last(sauce_trailer_limit);
    const std::uint64_t larger = choice == 0 ? 0 : std::uint64_t{1} << (choice % 41);
    const std::uint64_t whole = tail.size() + larger;
    const SauceSplit split = split_sauce(tail, whole);

    const bool marked = tail.size() >= sauce_record_size &&
                        std::memcmp(tail.data() + tail.size() - sauce_record_size, "SAUCE00", 7) == 0;
    FUZZ_CHECK(split.record.has_value() == marked, "a record found where none is marked, or missed");
    if (!split.record) {
        FUZZ_CHECK(split.data_size == whole, "data taken off without a record");
        return;
    }
    FUZZ_CHECK(split.data_size <= whole - sauce_record_size && whole - split.data_size <= sauce_trailer_limit,
               "the data lost " + std::to_string(whole - split.data_size) + " bytes");
    const SauceRecord& record = *split.record;
    FUZZ_CHECK(record.title.size() <= 35 && record.author.size() <= 20 && record.group.size() <= 20 &&
                   record.date.size() <= 8 && record.font.size() <= 22,
               "a text field longer than its field");
    FUZZ_CHECK(record.width() >= 0 && record.width() <= largest_screen_side, "a width no screen has");
    FUZZ_CHECK(record.letter_spacing() == 0 || record.letter_spacing() == 8 || record.letter_spacing() == 9,
               "a letter spacing of " + std::to_string(record.letter_spacing()));

    SauceFields fields;
    fields.title = record.title;
    fields.author = record.author;
    fields.group = record.group;
    fields.date = record.date;
    fields.columns = record.width() != 0 ? record.width() : default_columns;
    fields.flags = record.flags;
    std::string written = "data";
    append_sauce(fields, written);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(written.data());
    const SauceSplit again = split_sauce({bytes, written.size()}, written.size());
    FUZZ_CHECK(again.record && again.data_size == 4, "a record written is not read back behind its data");
    const SauceRecord& read = *again.record;
    FUZZ_CHECK(read.title == record.title && read.author == record.author && read.group == record.group &&
                   read.date == record.date && read.width() == fields.columns &&
                   read.flags == record.flags,
               "a record written does not read back as its fields");
}

}  // namespace varnook::fuzz
