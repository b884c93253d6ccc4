// SAUCE records: where the data ends, the fields read, and a written record
// read back.
#include <gtest/gtest.h>

#include <string>

#include "convert/formats/ans.h"
#include "convert/formats/sauce.h"
#include "convert/look.h"
#include "convert/options.h"

namespace varnook {
namespace {

// The span points into the string and owns nothing, so the string must outlive each use of it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A record as a writer of another program lays it out, field by field.
std::string record(const std::string& version, int comments, int flags) {
    // The fields add up to 128 bytes, which puts the comment count at offset 104, the flags at 105
    // and the font at 106. A padding count changed here moves each field after it.
    std::string r = "SAUCE" + version;
    r += std::string("Title").append(30, ' ');
    r += std::string("Author").append(14, ' ');
    // Group and font are filled with zero bytes, title and author with spaces, so that a reader
    // has to strip both kinds.
    r += std::string("Group").append(15, '\0');
    r += "19960412";
    // Strings that hold zero bytes are given their length, since a plain literal would end at the
    // first zero.
    r += std::string("\x10\x00\x00\x00", 4);               // FileSize
    r += std::string("\x01\x01", 2);                       // character, ANSI
    r += std::string("\x84\x00\x32\x00", 4);               // 132 x 50
    r += std::string(4, '\0');
    r += static_cast<char>(comments);
    r += static_cast<char>(flags);
    r += std::string("IBM VGA").append(15, '\0');
    return r;
}

TEST(Sauce, SplitsDataFromEofByteCommentsAndRecord) {
    // Two comment lines of 64 bytes after the 5-byte tag make a block of 133 bytes, which matches
    // a comment count of 2.
    const std::string comment = "COMNT" + std::string(64, 'c') + std::string(64, 'd');
    struct Case {
        const char* what;
        std::string file;
        // Bytes of art alone, without the byte 26, the comment block or the record. Where no
        // record is recognised it is the whole file, as in 4 + 1 + 128 for version 01.
        std::uint64_t data;
        bool record;
    };
    // A count of 2 with no block in front of the record must not take 133 bytes off the data: the
    // split still ends it at 4.
    const Case cases[] = {
        {"record, byte 26 before it", "data\x1a" + record("00", 0, 1), 4, true},
        {"record without byte 26", "data" + record("00", 0, 0), 4, true},
        {"comment block", "data\x1a" + comment + record("00", 2, 0), 4, true},
        {"comment count without block", "data\x1a" + record("00", 2, 0), 4, true},
        {"only the record", record("00", 0, 0), 0, true},
        {"another version is no record", "data\x1a" + record("01", 0, 0), 4 + 1 + 128, false},
        {"shorter than a record", "SAUCE00", 7, false},
        {"no record", std::string(300, 'x'), 300, false},
    };
    for (const Case& c : cases) {
        const SauceSplit split = split_sauce(bytes_of(c.file), c.file.size());
        EXPECT_EQ(split.data_size, c.data) << c.what;
        EXPECT_EQ(split.record.has_value(), c.record) << c.what;
    }
}

TEST(Sauce, ReadsTheFieldsWithoutTheirPadding) {
    const std::string file = "x\x1a" + record("00", 0, 1);
    const SauceSplit split = split_sauce(bytes_of(file), file.size());
    // ASSERT ends the test here, because the lines below dereference the record.
    ASSERT_TRUE(split.record);
    EXPECT_EQ(split.record->title, "Title");
    EXPECT_EQ(split.record->author, "Author");
    EXPECT_EQ(split.record->group, "Group");
    EXPECT_EQ(split.record->date, "19960412");
    EXPECT_EQ(split.record->width(), 132);
    EXPECT_EQ(split.record->tinfo2, 50);
    EXPECT_TRUE(split.record->non_blink());
    EXPECT_EQ(split.record->font, "IBM VGA");
}

// The buffer holds the last 129 bytes only, a byte 26 and the record, while the size given is that
// of the whole file. The data size is counted from that size: 1000000 - 129 = 999871.
TEST(Sauce, OnlyTheTailOfALargeFileIsNeeded) {
    std::string tail(1, '\x1a');
    tail += record("00", 0, 0);
    const SauceSplit split = split_sauce(bytes_of(tail), 1000000);
    EXPECT_EQ(split.data_size, 1000000u - 129);
}

TEST(Sauce, AWrittenRecordReadsBack) {
    std::string file = "art";
    SauceFields fields;
    fields.title = std::string(40, 'T');  // longer than its field
    fields.author = "me";
    fields.columns = 256;
    // The field has 16 bits, so the value must stop at 0xFFFF; cut to its low bits it would read
    // back as 4464.
    fields.rows = 70000;  // more than the field holds
    fields.flags = sauce_non_blink;
    append_sauce(fields, file);
    // 3 bytes of art, the byte 26 and the record: without comment lines no comment block is
    // written.
    ASSERT_EQ(file.size(), 3u + 1 + 128);
    EXPECT_EQ(file[3], '\x1a');
    const SauceSplit split = split_sauce(bytes_of(file), file.size());
    ASSERT_TRUE(split.record);
    EXPECT_EQ(split.data_size, 3u);
    EXPECT_EQ(split.record->title, std::string(35, 'T'));
    EXPECT_EQ(split.record->author, "me");
    EXPECT_EQ(split.record->date, "");
    EXPECT_EQ(split.record->data_type, 1);
    EXPECT_EQ(split.record->file_type, 1);
    EXPECT_EQ(split.record->width(), 256);
    EXPECT_EQ(split.record->tinfo2, 0xFFFF);
    EXPECT_TRUE(split.record->non_blink());
    EXPECT_EQ(split.record->font, "IBM VGA");
}

// The options of a command line with `arguments`.
ConvertOptions options_of(std::vector<const char*> arguments) {
    // The parser gets an argv as main does, with the program's name in front of the arguments.
    std::vector<char*> argv{const_cast<char*>("varnook-convert")};
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    std::string error;
    const auto options = parse_convert_options(static_cast<int>(argv.size()), argv.data(), error);
    // ASSERT can't be used in a function that returns a value, so a failed parse is reported here
    // and the test goes on with default options.
    EXPECT_TRUE(options) << error;
    return options.value_or(ConvertOptions{});
}

TEST(Sauce, TheAnsRecordKeepsTheInputsFlagsCommentsAndFontAndTheOptionsOverThem) {
    // iCE, 9-pixel letters and the legacy aspect, two comment lines and a font.
    const std::string comment = "COMNT" + std::string("first line").append(54, ' ') + std::string(64, 'z');
    // Bit 0 is iCE, bits 1 and 2 hold the letter width (1 for 8 pixels, 2 for 9), bits 3 and 4 the
    // aspect (1 legacy, 2 square). Here that gives 1 + 4 + 8 = 0x0D.
    std::string record_bytes = record("00", 2, 1 | 2 << 1 | 1 << 3);
    // The new font is 9 + 13 = 22 bytes, as long as the field it replaces, so the record stays at
    // 128.
    record_bytes.replace(106, 22, std::string("IBM VGA50").append(13, '\0'));
    const std::string input = "x\x1a" + comment + record_bytes;
    const SauceSplit input_split = split_sauce(bytes_of(input), input.size());
    ASSERT_TRUE(input_split.record);
    // The first line comes back without the 54 spaces that fill it to 64.
    EXPECT_EQ(input_split.record->comment_lines, (std::vector<std::string>{"first line", std::string(64, 'z')}));

    struct Case {
        std::vector<const char*> arguments;
        bool with_record;
        int flags;
    };
    // Each option replaces its own bits and leaves the rest: width 8 turns 0x0D into 1 + 2 + 8 =
    // 0x0B, and square into 1 + 4 + 16 = 0x15. Of --ice and --no-ice the later one wins.
    const Case cases[] = {
        {{}, true, 0x0D},
        {{"--no-ice"}, true, 0x0C},
        {{"--ice", "--no-ice"}, true, 0x0C},
        {{"--no-ice", "--ice"}, true, 0x0D},
        {{"--font-width", "8"}, true, 0x0B},
        {{"--aspect", "square"}, true, 0x15},
        {{"--font-width", "9", "--aspect", "dos"}, false, 0x0C},
        {{"--font-width", "8", "--aspect", "square", "--ice"}, false, 0x13},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        const ConvertOptions options = options_of(c.arguments);
        // Points into input_split, which lives as long as the loop; null stands for an input
        // without a record.
        const SauceRecord* given = c.with_record ? &*input_split.record : nullptr;
        const Look look = settle_look(options, Input{"art.txt", "art.txt", {}}, given, nullptr);
        std::string out;
        OutputSink sink(out);
        write_ans(Canvas{1, 1, {ScreenCell{'a', start_up_attribute}}}, look, sink);
        const SauceSplit split = split_sauce(bytes_of(out), out.size());
        std::string what = c.with_record ? "record" : "no record";
        for (const char* argument : c.arguments) what += std::string(" ") + argument;
        ASSERT_TRUE(split.record) << what;
        EXPECT_EQ(split.record->flags, c.flags) << what;
        EXPECT_EQ(look.ice, (c.flags & 1) != 0) << what;
        EXPECT_EQ(split.record->font, c.with_record ? "IBM VGA50" : "IBM VGA") << what;
        EXPECT_EQ(split.record->comment_lines, c.with_record ? input_split.record->comment_lines
                                                              : std::vector<std::string>{}) << what;
        // The data must hold no byte 26 of its own, as one there would end the art early for a
        // reader that stops at it.
        EXPECT_EQ(out.substr(0, split.data_size).find('\x1a'), std::string::npos) << what;
    }
}

TEST(Sauce, TitlesAreTheRecordsElseTheShownNameNeverAPathOfThisMachine) {
    SauceRecord titled;
    // Byte 0x8e is Ä in CP437, so the expected title shows that the record's text is turned into
    // UTF-8.
    titled.title = "Menu \x8e";
    struct Case {
        Input input;
        std::vector<const char*> arguments;
        const SauceRecord* record;
        const char* title;
    };
    // The order is --title, then the record's title, then the shown name, with "-" named in words.
    // The full path differs from the shown name, so a title taken from it would fail.
    const Case cases[] = {
        {{"/home/someone/art/sub/menu.txt", "sub/menu.txt", {}}, {}, nullptr, "sub/menu.txt"},
        {{"/home/someone/art/sub/menu.txt", "sub/menu.txt", {}}, {}, &titled, "Menu Ä"},
        {{"/home/someone/menu.txt", "menu.txt", {}}, {"--title", "Given"}, &titled, "Given"},
        {{"-", "stdin", {}}, {}, nullptr, "standard input"},
    };
    for (const Case& c : cases) {
        const ConvertOptions options = options_of(c.arguments);
        const Look look = settle_look(options, c.input, c.record, nullptr);
        EXPECT_EQ(look.title, c.title) << c.input.path;
        // Without --alt the alternative text is the title.
        EXPECT_EQ(look.alt, c.title) << c.input.path;
        EXPECT_EQ(input_title(options, c.input, c.record), c.title) << c.input.path;
    }
    // --alt wins over the title "a" that the input's name would give.
    EXPECT_EQ(settle_look(options_of({"--alt", "A menu"}), {"a", "a", {}}, nullptr, nullptr).alt, "A menu");
}

}  // namespace
}  // namespace varnook
