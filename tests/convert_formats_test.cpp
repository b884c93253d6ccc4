// The text formats: colour selections, the ANSI bytes, HTML escaping and the
// page's options; the table of formats and the command line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fstream>
#include <sstream>

#include "convert/formats/ans.h"
#include "convert/formats/apng.h"
#include "convert/formats/html.h"
#include "convert/formats/svg.h"
#include "convert/formats/table.h"
#include "convert/formats/text.h"
#include "convert/formats/utf8.h"
#include "convert/options.h"

namespace varnook {
namespace {

// Cells are laid end to end, row after row, and the width comes from the argument alone. Each row
// passed must therefore hold exactly that many cells, or the rows after it shift sideways.
Canvas canvas_of(int columns, const std::vector<std::vector<ScreenCell>>& rows) {
    Canvas canvas;
    canvas.columns = columns;
    for (const auto& row : rows) canvas.cells.insert(canvas.cells.end(), row.begin(), row.end());
    canvas.rows = static_cast<int>(rows.size());
    return canvas;
}

// The attribute's low four bits are the foreground and the high four the background, whose top bit
// means blink unless iCE colours are on. The default 07h is light grey on black, the start-up
// colours. The cast keeps characters above 127 from turning into negative numbers.
ScreenCell cell(char character, std::uint8_t attribute = 0x07) {
    return ScreenCell{static_cast<std::uint8_t>(character), CellAttribute{attribute}};
}

// What a writer writes of a canvas in a look.
std::string written(CanvasWriter write, const Canvas& canvas, const Look& look = {}) {
    std::string out;
    // The sink appends to the string, so text and binary formats alike can be checked as plain
    // bytes.
    OutputSink sink(out);
    write(canvas, look, sink);
    return out;
}

// A cube entry is 16 + 36r + 6g + b with levels 0 to 5. Blue 0000AA has 170 nearest to 175, level
// 3, hence 19; brown AA5500 is levels 3, 1, 0, hence 130. Light grey AA is 170, closer to the grey
// ramp's 168 (248) than to the cube's 175, and dark grey 55 is 85, closer to 88 (240) than to 95.
TEST(Formats, EachPcColourHasItsNearestOf256AndItsNamedColour) {
    // 00/55/AA/FF against the cube levels 0/95/135/175/215/255 and the greys.
    const int nearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(nearest_of_256(pc), nearest[pc]) << "PC colour " << pc;

    // Only what changes from cell to cell is written: 94h keeps the blue background of 1Eh, so red
    // and blink are enough. Leaving blink takes a full reset, after which both colours must be
    // named again. PC colours count blue as 1 and red as 4, ANSI the other way round, so
    // background 1 becomes 44.
    EXPECT_EQ(written(write_utf8, canvas_of(3, {{cell('a', 0x1E), cell('b', 0x94), cell('c', 0x07)}}),
                      {.colours = ColourDepth::named16}),
              "\x1b[0;93;44ma\x1b[31;5mb\x1b[0;37;40mc\x1b[0m\n");
    // With iCE colours the top bit of 9Eh is part of the background, colour 9, so it comes out as
    // bright blue 104 and no blink code is written.
    EXPECT_EQ(written(write_utf8, canvas_of(1, {{cell('a', 0x9E)}}), {.ice = true, .colours = ColourDepth::named16}),
              "\x1b[0;93;104ma\x1b[0m\n");
}

TEST(Formats, Utf8DefaultBackgroundIsTheTerminalsOwnForColourZeroAlone) {
    struct Case {
        ColourDepth colours;
        bool ice;
        std::vector<ScreenCell> row;
        const char* want;
    };
    // Code 49 selects the terminal's own background. It is wanted only when the pen comes from a
    // coloured background, not right after a reset. In the 256-colour row, a gets no background at
    // all, b (70h) gets 248, and c (0Fh) has to go back with 49. Foreground black is still written
    // as a real colour.
    const Case cases[] = {
        // After the reset the terminal's own background needs no selection.
        {ColourDepth::direct, false, {cell('a')}, "\x1b[0;38;2;170;170;170ma"},
        {ColourDepth::named16, false, {cell('a', 0x17), cell('b', 0x07)}, "\x1b[0;37;44ma\x1b[49mb"},
        {ColourDepth::indexed256, false, {cell('a'), cell('b', 0x70), cell('c', 0x0F)},
         "\x1b[0;38;5;248ma\x1b[38;5;16;48;5;248mb\x1b[38;5;231;49mc"},
        {ColourDepth::direct, false, {cell('a', 0x10), cell('b', 0x00)},
         "\x1b[0;38;2;0;0;0;48;2;0;0;170ma\x1b[49mb"},
        // The reset that ends a blink leaves the own background too.
        {ColourDepth::named16, false, {cell('a', 0x94), cell('b', 0x04)}, "\x1b[0;31;44;5ma\x1b[0;31mb"},
        // Dark grey, the bright black of ice, is a colour of its own.
        {ColourDepth::named16, true, {cell('a', 0x80), cell('b', 0x00)}, "\x1b[0;30;100ma\x1b[49mb"},
    };
    for (const Case& c : cases) {
        // The writer closes a row that has text with a reset and a line feed, so these are added
        // here once and not in each case.
        EXPECT_EQ(written(write_utf8, canvas_of(static_cast<int>(c.row.size()), {c.row}),
                          {.ice = c.ice, .colours = c.colours, .default_background = true}),
                  std::string(c.want) + "\x1b[0m\n");
    }
}

TEST(Formats, Utf8LeavesOutBlanksInTheStartUpColoursAtTheEndOfARow) {
    // A blank is dropped only if nothing but start-up blanks follows it, and a NUL in 07h counts
    // as one. The leading blank of the last row stays because text comes after it, and its final
    // blank stays because 87h differs from 07h by the blink bit.
    const Canvas canvas = canvas_of(3, {{cell('a'), cell(' '), cell(' ')},
                                        {cell(' '), cell(' '), cell(' ')},
                                        {cell(' ', 0x17), cell(' '), cell(0, 0x07)},  // a blue blank, a NUL
                                        {cell(' '), cell('b', 0x87), cell(' ', 0x87)}});
    // The all-blank row becomes a bare line feed without any colour code. In the last row b
    // differs from the pen by blink alone, so 5 is the whole selection.
    EXPECT_EQ(written(write_utf8, canvas, {.colours = ColourDepth::named16}),
              "\x1b[0;37;40ma\x1b[0m\n"
              "\n"
              "\x1b[0;37;44m \x1b[0m\n"
              "\x1b[0;37;40m \x1b[5mb \x1b[0m\n");
}

TEST(Formats, AnsWritesEveryCellAsItsCodePage437Byte) {
    // Every byte value in one row: the bytes a reader acts on or stops at
    // (0, 7-15, 26, 27, 127, 255) as their substitute, the rest as themselves.
    std::vector<ScreenCell> row;
    for (int byte = 0; byte < 256; ++byte) row.push_back(cell(static_cast<char>(byte)));
    row.push_back(cell('z'));  // not blank: the row is written to its end
    // The added z is also the bottom right cell, so the code that turns the wrap off lands after
    // the 256 bytes under test and not among them.
    const std::string out = written(write_ans, canvas_of(257, {row}));
    // The reset is four bytes long, and as all cells are in 07h no colour code follows it.
    // Position n of the body is therefore the cell that held byte n.
    const std::string body = out.substr(4, 256);  // after the first reset
    for (int byte = 0; byte < 256; ++byte) {
        const auto written_byte = static_cast<std::uint8_t>(body[static_cast<std::size_t>(byte)]);
        const bool acted_on = byte == 0 || (byte >= 7 && byte <= 15) || byte == 26 || byte == 27 || byte == 127 ||
                              byte == 255;
        // Only harmless bytes must come through unchanged. The check below runs for all 256, so
        // that a substitute cannot itself be a byte that readers act on.
        if (!acted_on) {
            EXPECT_EQ(written_byte, byte);
        }
        EXPECT_FALSE(written_byte == 0 || (written_byte >= 7 && written_byte <= 15) || written_byte == 26 ||
                     written_byte == 27 || written_byte == 127 || written_byte == 255)
            << "byte " << byte << " written as " << int(written_byte);
    }
    EXPECT_EQ(body[13], '\xEB');  // the eighth note: not SO (14), which terminals act on
}

TEST(Formats, AnsWritesTheBottomRightCellOfAFullLastRowWithTheWrapOff) {
    const std::string full = written(write_ans, canvas_of(2, {{cell('a'), cell(' ')}, {cell('b'), cell('c', 0x1F)}}));
    // The last 129 bytes are byte 26 and the 128-byte SAUCE record. With the wrap off, writing the
    // last column cannot scroll the screen; it is turned on again straight after, so that later
    // output wraps as usual. Bright white is written as bold alone, since the base colour 7 is
    // already in the pen.
    EXPECT_EQ(full.substr(0, full.size() - 129), "\x1b[0ma\r\nb\x1b[1;44m\x1b[?7lc\x1b[?7h\x1b[0m");
    // A last row that is not full ends with CR LF; a full row above the last is left to the wrap.
    const std::string short_row = written(write_ans, canvas_of(2, {{cell('a'), cell('b')}, {cell('c'), cell(' ')}}));
    // The row ab fills both columns, so a CR LF after it would leave an empty row on a terminal
    // that wraps at once. The blank after c is dropped and CR LF ends that row.
    EXPECT_EQ(short_row.substr(0, short_row.size() - 129), "\x1b[0mabc\r\n");
}

TEST(Formats, AnsRowsEndAsEveryReaderWrapsThem) {
    // After a full row some terminals have already moved to the next row and others wait for one
    // more character. A bare CR LF for the empty second row would leave them one row apart, so a
    // single blank is written first to bring both to the same place.
    const std::string out = written(write_ans, canvas_of(2, {{cell('a', 0x1F), cell('b', 0x1F)},  // full: the wrap ends it
                                                             {cell(' '), cell(' ')},  // empty after a full row
                                                             {cell('c'), cell(' ')},
                                                             {cell(' ', 0x40), cell(' ')}}));
    // The size is unsigned: with fewer than 129 bytes the subtraction below would wrap round to a
    // huge length.
    ASSERT_GT(out.size(), 129u);
    // The red blank stays although it is a blank, and the reset before CR LF makes the line end
    // run in the default colours.
    EXPECT_EQ(out.substr(0, out.size() - 129), "\x1b[0m\x1b[1;44mab\x1b[0m \r\nc\r\n\x1b[30;41m \x1b[0m\r\n");
}

TEST(Formats, HtmlEscapesTextAndTitleAndKeepsBrightBackgroundsToIce) {
    // C1h has the top bit set: without iCE it is blinking blue on red, classes f1 b4 k; with iCE
    // it is blue on colour 12, classes f1 bc. The four cells before it share 07h and so share one
    // span.
    const Canvas canvas = canvas_of(5, {{cell('<'), cell('&'), cell('"'), cell('\''), cell('>', 0xC1)}});
    const std::string page = written(write_html, canvas, {.title = "</title><script>"});
    EXPECT_NE(page.find("<title>&lt;/title&gt;&lt;script&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"f7 b0\">&lt;&amp;&quot;&#39;</span><span class=\"f1 b4 k\">&gt;</span>"),
              std::string::npos);
    // Rules for backgrounds 8 to 15 are left out of a page that has no iCE colours.
    EXPECT_EQ(page.find(".b8{"), std::string::npos);

    const std::string ice = written(write_html, canvas, {.ice = true});
    EXPECT_NE(ice.find("<span class=\"f1 bc\">&gt;</span>"), std::string::npos);
    EXPECT_NE(ice.find(".bc{background-color:#ff5555}"), std::string::npos);

    // A fragment goes into somebody else's page, so it starts at the pre element and brings no
    // style of its own; write_html_style supplies the rules separately.
    const std::string fragment = written(write_html, canvas, {.fragment = true});
    EXPECT_TRUE(fragment.starts_with("<pre class=\"vn\" role=\"img\""));
    EXPECT_EQ(fragment.find("<style"), std::string::npos);
}

TEST(Formats, HtmlArtIsOneNamedImageWithItsTextBelowInThePagesLanguage) {
    const Canvas canvas = canvas_of(3, {{cell('<'), cell(' '), cell(' ', 0x17)},
                                        {cell(' '), cell(' '), cell(' ')},
                                        {cell(' '), cell('\x01'), cell('&')}});
    // The alternative text ends up inside a quoted attribute, so its quotes become entities, and
    // the control byte 1Bh, which HTML text cannot carry, is spelled out as a backslash, x and two
    // digits.
    const std::string page = written(write_html, canvas, {.alt = "\"a\" <b>\x1b", .lang = "de-CH"});
    EXPECT_NE(page.find("<html lang=\"de-CH\">"), std::string::npos);
    // The width comes to 28.9 pixels and is given as 29, so a narrow screen scales to the whole
    // picture.
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=29\">"), std::string::npos);  // 3 x 9.633 px
    EXPECT_NE(page.find("<pre class=\"vn\" role=\"img\" aria-label=\"&quot;a&quot; &lt;b&gt;\\x1b\"><span"),
              std::string::npos);
    // Trailing blanks of any colour left out, blank rows kept.
    EXPECT_NE(page.find("<summary>Text</summary><div class=\"vn-text\">&lt;\n\n ☺&amp;</div></details>"),
              std::string::npos);
    EXPECT_NE(written(write_html, canvas, {.fragment = true}).find("</pre>\n<details"), std::string::npos);

    // The style sheet is written by itself and must hold no markup, hence the search for an
    // opening angle bracket. It is made from a default look yet includes the bright backgrounds,
    // because one sheet may serve pages of both kinds.
    std::string sheet;
    OutputSink sink(sheet);
    write_html_style(Look{}, sink);
    EXPECT_NE(sheet.find(".bf{background-color:#ffffff}"), std::string::npos);  // for iCE pages too
    EXPECT_NE(sheet.find("pre.vn{"), std::string::npos);
    EXPECT_EQ(sheet.find("<"), std::string::npos);
}

TEST(Formats, HtmlTransparentLeavesColourZeroBackgroundsToThePage) {
    // Colour 0 keeps its class b0 and only the rule behind that class changes, so the spans are
    // the same whether or not the page is transparent.
    const Canvas canvas = canvas_of(2, {{cell('a', 0x07), cell('b', 0x17)}});
    for (const bool ice : {false, true}) {
        const std::string page = written(write_html, canvas, {.ice = ice, .transparent = true});
        EXPECT_NE(page.find("<span class=\"f7 b0\">a</span><span class=\"f7 b1\">b</span>"), std::string::npos);
        EXPECT_NE(page.find("color:#aaaaaa;background:transparent}"), std::string::npos);
        EXPECT_NE(page.find(".b0{background-color:transparent}"), std::string::npos);
        EXPECT_NE(page.find(".b1{background-color:#0000aa}"), std::string::npos);
        // One black background left in any rule would cover the page behind the art, so none may
        // appear.
        EXPECT_EQ(page.find("background-color:#000000"), std::string::npos);
    }
    const std::string opaque = written(write_html, canvas);
    EXPECT_NE(opaque.find(".b0{background-color:#000000}"), std::string::npos);
    EXPECT_NE(opaque.find("background:#000000}"), std::string::npos);
}

TEST(Formats, HtmlFontUrlCannotLeaveItsStringOrPolicy) {
    // The address is written in two places with different delimiters: a quote would end the CSS
    // string, while a space or semicolon would end the source in the content policy.
    // Percent-encoding covers both; colons and slashes stay, so the address still works.
    const std::string page =
        written(write_html, canvas_of(1, {{cell('a')}}), {.font_url = "https://x.test/f.woff\"); } body{x:y} ;script-src *"});
    EXPECT_NE(page.find("font-src https://x.test/f.woff%22%29%3B%20%7D%20body%7Bx:y%7D%20%3Bscript-src%20*\">"),
              std::string::npos);
    EXPECT_NE(page.find("src:url(\"https://x.test/f.woff%22%29"), std::string::npos);
    EXPECT_EQ(page.find("script-src *"), std::string::npos);
}

// A font of blank glyphs, for writers that need one.
const BitmapFont& blank_font() {
    // Built once, on first use, and kept until the program ends, so a look may hold a pointer to
    // it.
    static const BitmapFont font = [] {
        BitmapFont blank;
        blank.bits.assign(256 * 16, 0);
        return blank;
    }();
    return font;
}

TEST(Formats, EveryFormatEscapesTheTitleOnce) {
    // A backslash is itself escaped, to \x5c, as ESC is to \x1b. A second pass would escape the
    // new backslash and give \x5cx5c, which is the text searched for below.
    Look look{.title = "a\\b<\x1b"};
    look.font = &blank_font();
    const Canvas canvas = canvas_of(1, {{cell('x')}});
    for (const Format& format : formats()) {
        // The table also lists formats without a canvas writer; calling through their null pointer
        // would crash.
        if (format.write == nullptr) continue;
        const std::string out = written(format.write, canvas, look);
        EXPECT_EQ(out.find("x5cx5c"), std::string::npos) << format.name;
        if (format.name == "html" || format.name == "svg") {
            EXPECT_NE(out.find("<title>a\\x5cb&lt;\\x1b</title>"), std::string::npos) << format.name;
        }
    }
}

// The delays of an animated PNG's frames, as numerator / denominator.
std::vector<std::pair<int, int>> frame_delays(const std::string& png) {
    std::vector<std::pair<int, int>> delays;
    // Bytes are read unsigned because 460 is 01 CC: as a signed char, CC would turn negative and
    // spoil the sum.
    auto byte = [&png](std::size_t at) { return static_cast<unsigned char>(png[at]); };
    for (std::size_t at = png.find("fcTL"); at != std::string::npos; at = png.find("fcTL", at + 4)) {
        // After the chunk's type come five 4-byte fields (sequence number, width, height and two
        // offsets), which makes 20 bytes. The delay follows as two big-endian 16-bit numbers,
        // numerator first.
        const std::size_t delay = at + 4 + 20;
        delays.emplace_back(byte(delay) << 8 | byte(delay + 1), byte(delay + 2) << 8 | byte(delay + 3));
    }
    return delays;
}

// The plays an animated PNG's acTL asks for.
std::uint32_t plays_of(const std::string& png) {
    // Skips the type and the frame count, four bytes each, to reach the number of plays. The PNG
    // must have an acTL chunk, as the result of the search is not checked.
    const std::size_t at = png.find("acTL") + 8;
    std::uint32_t plays = 0;
    for (int i = 0; i < 4; ++i) plays = plays << 8 | static_cast<unsigned char>(png[at + static_cast<std::size_t>(i)]);
    return plays;
}

TEST(Formats, BlinkingIsOnePhaseOf460MsEverywhereAndStopsOnTheWebAfter4_6s) {
    Look look;
    look.font = &blank_font();
    // Attribute 87h sets the blink bit on one cell, which is enough to make every writer here
    // animate.
    const Canvas canvas = canvas_of(2, {{cell('a', 0x87), cell('b')}});
    EXPECT_NE(written(write_html, canvas, look).find(".k{animation:vn-blink 0.92s step-end 5}"), std::string::npos);
    EXPECT_NE(written(write_svg, canvas, look).find(".blink { animation: blink 0.92s step-end 5 }"),
              std::string::npos);
    // Five plays of a cycle whose shown phase is split around the hidden
    // one, so that the picture rests shown; forever, the phases as they are.
    const std::string apng = written(write_apng, canvas, look);
    // 230 + 460 + 230 ms is the same 920 ms cycle as the 0.92 s in HTML and SVG, and five of them
    // make 4.6 s.
    EXPECT_EQ(frame_delays(apng), (std::vector<std::pair<int, int>>{{230, 1000}, {460, 1000}, {230, 1000}}));
    EXPECT_EQ(plays_of(apng), 5u);
    // In an animated PNG a play count of 0 means without end. No last frame is then left standing,
    // so the shown phase need not be split.
    look.loops = 0;
    const std::string forever = written(write_apng, canvas, look);
    EXPECT_EQ(frame_delays(forever), (std::vector<std::pair<int, int>>{{460, 1000}, {460, 1000}}));
    EXPECT_EQ(plays_of(forever), 0u);

    std::ifstream manual(VARNOOK_CONVERT_MANUAL);
    std::stringstream text;
    text << manual.rdbuf();
    // The phrase spans a line break, so wrapping the manual's paragraph differently fails this
    // test too. So does a manual that cannot be opened, since the text is then empty.
    EXPECT_NE(text.str().find("460 ms shown and 460 ms hidden, for 5 cycles\n(4.6 s)"), std::string::npos)
        << "the manual says how long a page blinks";
}

TEST(Formats, TextForSauceFieldsBecomesCp437) {
    EXPECT_EQ(utf8_to_cp437("Ä░ ok"), "\x8e\xb0 ok");
    // A character without a code page 437 byte gives one question mark, not one for each of its
    // UTF-8 bytes, and a control character gives one as well.
    EXPECT_EQ(utf8_to_cp437("€\x1b"), "??");
    EXPECT_EQ(cp437_to_utf8("\x8e\xb0\x01"), "Ä░☺");
}

struct CommandCase {
    std::vector<const char*> arguments;
    const char* error;  // a part of the message, or null for none
};

TEST(Formats, APieceTableKnowsItsLongestTextAndRefusesOneLongerThanItsSlot) {
    // The function is asked for a text for each byte value. Byte 5 gives 5 % 3 = 2 characters,
    // multiples of 3 give an empty text, and byte 7 fills the slot of eight exactly.
    const PieceTable table = piece_table([](std::uint8_t byte) {
        return byte == 7 ? std::string_view("12345678") : std::string_view("ab", byte % 3);
    });
    EXPECT_EQ(table.longest, 8u);
    EXPECT_EQ(std::string_view(table[7].bytes, table[7].length), "12345678");
    EXPECT_EQ(table[5].length, 2u);
    // Nine characters at byte 200 alone are enough to refuse the whole table, rather than cut the
    // text short.
    EXPECT_THROW(piece_table([](std::uint8_t byte) { return byte == 200 ? "123456789" : "x"; }), std::length_error);
}

TEST(CommandLine, UsageErrorsAndTheFormatsTaken) {
    // Some cases work in pairs. A replay value must be joined with an equals sign, so a separate
    // 10 is refused with a hint while menu.txt is taken as an input. An unknown extension such as
    // .jpg is an error unless -t names the format. The refused languages have an empty part, a
    // leading digit or a part of nine letters.
    const CommandCase cases[] = {
        {{"-o", "a.ans", "-t", "ans,html"}, "one format"},
        {{"-o", "a", "-O", "d"}, "cannot be used together"},
        {{"--split-pages", "-o", "a"}, "cannot be used with -o"},
        {{"--split-pages"}, "needs -O"},
        {{"--split-pages", "--canvas", "page", "-O", "d"}, "splits the all canvas"},
        {{"-t", "gif"}, "unknown format"},
        {{"-j", "0"}, "-j"},
        {{"--columns", "257"}, "--columns"},
        {{"--rows", "0"}, "--rows"},
        {{"--max-bytes", "12Q"}, "--max-bytes"},
        {{"--colors", "8"}, "--colors"},
        {{"--canvas", "sheet"}, "--canvas"},
        {{"--no-such-option"}, "unknown option"},
        {{"-Z"}, "unknown option"},
        {{"--replay", "-t", "png"}, "add -t apng"},
        {{"--replay=0", "-t", "apng"}, "--replay"},
        {{"--thumbnail", "64", "-t", "png"}, "writes the thumbnail alone"},
        {{"--thumbnail", "1025"}, "--thumbnail"},
        {{"--index"}, "needs -O"},
        {{"--font-width", "10"}, "--font-width"},
        {{"--aspect", "tall"}, "--aspect"},
        {{"--scale", "9"}, "--scale"},
        {{"--bg", "white"}, "--bg"},
        {{"--lang", "en-GB"}, nullptr},
        {{"--lang", "zh-Hant-TW"}, nullptr},
        {{"--lang", "en\" onload=\"x"}, "--lang"},
        {{"--lang", ""}, "--lang"},
        {{"--lang", "en--GB"}, "--lang"},
        {{"--lang", "1en"}, "--lang"},
        {{"--lang", "abcdefghi"}, "--lang"},
        {{"--loops", "-1"}, "--loops"},
        {{"--loops", "0", "-t", "apng"}, nullptr},
        {{"-O", "d", "--index", "--thumbnail", "32", "-t", "html,apng", "--replay=20", "--font-width", "9",
          "--aspect", "dos", "--scale", "2", "--transparent"}, nullptr},
        {{"-u"}, "-u needs"},
        {{"-", "-"}, "only once"},
        {{"--files-from", "-", "-"}, "only once"},
        {{"-O", "d", "a", "--canvas", "all", "--split-pages", "-q", "-j", "3", "-t", "png,svg,png"}, nullptr},
        {{"-o", ""}, "-o needs a file name"},
        {{"-O", ""}, "-O needs a folder name"},
        {{"--replay", "10", "-t", "apng"}, "--replay=10"},
        {{"-t", "apng", "--replay", "menu.txt"}, nullptr},
        {{"-o", "x.jpg"}, "no format written here"},
        {{"-o", "x.JPEG"}, "no format written here"},
        {{"-o", "a/x.pdf"}, "no format written here"},
        {{"-o", "x.jpg", "-t", "png"}, nullptr},
        {{"-t", "HTML,Png", "-O", "d"}, nullptr},
        {{"--hidden", "-O", "d"}, "add -r"},
        {{"--exclude", "*.bak", "-O", "d"}, "add -r"},
        {{"--exclude", "", "-r", "-O", "d"}, "--exclude"},
        {{"-r", "--hidden", "--exclude", ".git", "--exclude", "*/old/*", "-O", "d"}, nullptr},
        {{"--index-title", "Art", "-O", "d"}, "add --index"},
        {{"--index", "--index-title", "Art", "-O", "d"}, nullptr},
        {{"--thumbnail-ratio", "0", "--thumbnail", "64"}, "--thumbnail-ratio"},
        {{"--thumbnail-ratio", "x", "--thumbnail", "64"}, "--thumbnail-ratio"},
        {{"--thumbnail-ratio", "1.5", "--thumbnail", "64"}, nullptr},
        {{"--thumbnail-crop", "circle", "--thumbnail", "64"}, "--thumbnail-crop"},
        {{"--thumbnail-crop", "square"}, "add --thumbnail"},
        {{"--thumbnail-crop", "square", "--thumbnail", "64", "-o", "x.png"}, nullptr},
    };
    for (const CommandCase& c : cases) {
        // The parser takes arguments as main gets them, with the program's name first. The casts
        // only fit that type; the strings are literals and must not be written to.
        std::vector<char*> argv{const_cast<char*>("varnook-convert")};
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        std::string error;
        const auto options = parse_convert_options(static_cast<int>(argv.size()), argv.data(), error);
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string(argument) + " ";
        if (c.error == nullptr) {
            EXPECT_TRUE(options) << shown << error;
        } else {
            EXPECT_FALSE(options) << shown;
            // Only a part of the message is compared, so its wording may change around the option
            // or hint that the user needs.
            EXPECT_NE(error.find(c.error), std::string::npos) << shown << ": " << error;
        }
    }
}

TEST(CommandLine, FormatsComeFromTheListOrTheOutputsExtension) {
    // The extension is what follows the last dot of the file name, in any case, so the folder
    // dir.ans does not count. A -t list wins over it, keeps its order and drops repeats. A
    // thumbnail alone leaves the list empty, and an index without -t asks for html and png.
    const std::pair<std::vector<const char*>, std::vector<std::string_view>> cases[] = {
        {{"-o", "x.HTM"}, {"html"}},
        {{"-o", "dir.ans/x"}, {"utf8"}},
        {{"-o", "x.png", "f"}, {"png"}},
        {{"-o", "x.APNG"}, {"apng"}},
        {{"-o", "x.thumb.png"}, {"png"}},
        {{"-o", "x.png", "--thumbnail", "64"}, {}},
        {{"-o", "-"}, {"utf8"}},
        {{"-t", "svg,ans,svg"}, {"svg", "ans"}},
        {{}, {"utf8"}},
        {{"-t", "SVG,Ans"}, {"svg", "ans"}},
        {{"-o", "x.webp", "-t", "utf8"}, {"utf8"}},
        {{"-o", "x.txt"}, {"utf8"}},
        {{"--index", "-O", "d"}, {"html", "png"}},
        {{"--index", "-O", "d", "-t", "png,svg"}, {"png", "svg"}},
    };
    for (const auto& [arguments, formats] : cases) {
        std::vector<char*> argv{const_cast<char*>("varnook-convert")};
        for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
        std::string error;
        const auto options = parse_convert_options(static_cast<int>(argv.size()), argv.data(), error);
        // Stops the test here on failure, because the options are dereferenced below.
        ASSERT_TRUE(options) << error;
        std::vector<std::string_view> names;
        for (const Format* format : options->formats) names.push_back(format->name);
        EXPECT_EQ(names, formats) << (arguments.empty() ? "" : arguments[1]);
        // The one the index opens: a page before a picture, whatever the order.
        if (options->index) {
            // Of the two index cases, only the one with png first lacks html, so svg is the page
            // expected there.
            EXPECT_EQ(page_format(options->formats)->name, names.front() == "png" ? "svg" : "html");
        }
    }
}

}  // namespace
}  // namespace varnook
