// The index page: its links as relative URLs, and titles, names and paths of
// any bytes kept to text (the browser check reads the page as chromium
// parses it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/formats/index_page.h"

namespace varnook {
namespace {

// Whole paths are checked against URLs written by hand, then all 256 byte values against results
// built here from the rule itself, so a byte that no path in the table holds is still covered.
TEST(IndexPage, RelativeUrlEncodesAllButUnreservedBytesAndInnerSlashes) {
    struct Case {
        std::string path, url;
    };
    // Only a slash at the very start is encoded: "//host/x" gives "%2F/host/x", and its second
    // slash stays. The case with a NUL byte passes its length, as a plain literal would end at the
    // NUL.
    const std::vector<Case> cases = {
        {"", ""},
        {"menu.txt.html", "menu.txt.html"},
        {"art/sub dir/x.png", "art/sub%20dir/x.png"},
        {"a#b?c&d=e", "a%23b%3Fc%26d%3De"},
        {"100%.txt", "100%25.txt"},
        {"%41", "%2541"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"\"'<>`\\", "%22%27%3C%3E%60%5C"},
        {"/etc/passwd", "%2Fetc/passwd"},      // not absolute
        {"//host/x", "%2F/host/x"},            // not another host
        {"a//b/", "a//b/"},
        {"..", ".."},                          // '.' is unreserved: the paths are below the folder
        {"../x", "../x"},
        {"~-._AZaz09", "~-._AZaz09"},
        {std::string("\x00\x1f\x20", 3), "%00%1F%20"},
        {"\x7f\x80\xc3\xa9\xff", "%7F%80%C3%A9%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(relative_url(c.path), c.url) << "path " << c.path;

    // Every byte alone and between two letters.
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        // isalnum gets the int, not the char: where char is signed, bytes from 128 up are
        // negative, and a negative argument other than EOF is undefined. In the "C" locale a
        // program starts in, it accepts ASCII letters and digits only, so the high bytes are
        // expected encoded.
        const bool kept = std::isalnum(value) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        static constexpr char hex[] = "0123456789ABCDEF";
        // The high four bits pick the first digit and the low four the second: for '/', 47 >> 4 is
        // 2 and 47 & 15 is 15, which gives "%2F".
        const std::string encoded = {'%', hex[value >> 4], hex[value & 15]};
        EXPECT_EQ(relative_url(std::string(1, byte)), kept ? std::string(1, byte) : encoded) << "byte " << value;
        std::string inner = "a";
        // The slash is the one byte whose result depends on its place: encoded when it stands
        // alone, as it then starts the path, but kept between the letters. The conditional takes
        // the whole "kept or slash" test, since || binds tighter than ?:.
        inner += kept || byte == '/' ? std::string(1, byte) : encoded;
        inner += 'b';
        EXPECT_EQ(relative_url(std::string{'a', byte, 'b'}), inner) << "byte " << value;
    }
}

// The names of the page's tags, in order: what follows each '<' up to a
// blank or '>' (a closing tag's with its '/').
std::vector<std::string> tags_of(const std::string& page) {
    std::vector<std::string> tags;
    // An escaped "&lt;" holds no '<' and so adds no tag, while a raw one counts even inside an
    // attribute's value. "<a href" yields "a" and "</li>" yields "/li".
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const std::size_t end = page.find_first_of(" \n>", at);
        tags.push_back(page.substr(at + 1, end - at - 1));
    }
    return tags;
}

TEST(IndexPage, HostileTitlesNamesAndPathsStayText) {
    // Each field carries what would break out of its own place in the page: a quote that closes an
    // attribute, a tag, a script URL, or the '#' and '?' that would cut a path short.
    IndexEntry hostile;
    hostile.name = "\"><script>alert(1)</script>\x1b[2J.txt";
    hostile.title = "<img src=x onerror=alert(1)> & 'q'";
    hostile.columns = 80;
    hostile.rows = 25;
    hostile.thumbnail = "javascript:alert(1)\".thumb.png";
    hostile.links = {{"<b>html</b>", "a\" onclick=\"x.html"}, {"png", "#top?.png"}};
    hostile.page = hostile.links.front().path;
    hostile.author = "<i>me</i>";
    // The second entry takes the other branches: its name equals its title, and it has neither
    // page nor thumbnail.
    IndexEntry plain;
    plain.name = "plain.txt";
    plain.title = "plain.txt";
    plain.columns = 40;
    plain.rows = 3;
    plain.links = {{"html", "plain.txt.html"}};
    std::string page;
    OutputSink sink(page);
    write_index_page({hostile, plain}, "</title><script>", sink);

    // The page's own elements, no more: one card each, one link per output,
    // and one around the thumbnail.
    const std::vector<std::string> tags = tags_of(page);
    const std::set<std::string> own = {"!DOCTYPE", "html", "head", "meta", "title", "style", "body", "h1", "ul",
                                       "li", "img", "h2", "p", "a", "div"};
    // A closing tag is looked up without its '/', so the set needs each element once.
    for (const std::string& tag : tags) EXPECT_TRUE(own.contains(tag[0] == '/' ? tag.substr(1) : tag)) << tag;
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "li"), 2);
    // Three links to outputs, two of the first entry and one of the second, and two more around
    // the first entry's thumbnail and title. The second has no page, so its title is not linked.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "a"), 5);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "img"), 1);
    EXPECT_EQ(page.find("script>"), std::string::npos);

    EXPECT_NE(page.find("<title>&lt;/title&gt;&lt;script&gt;</title>"), std::string::npos);
    // The two attributes are escaped by different rules: src as a URL, where the encoded colon
    // leaves no scheme to run, and alt as HTML text.
    EXPECT_NE(page.find("<img class=\"vn-thumb\" src=\"javascript%3Aalert%281%29%22.thumb.png\" "
                        "alt=\"&lt;img src=x onerror=alert(1)&gt; &amp; &#39;q&#39;\" loading=\"lazy\">"),
              std::string::npos);
    // The escape byte comes out as the four visible characters \x1b, while the markup around it
    // becomes entities.
    EXPECT_NE(page.find("<p class=\"vn-name\">&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\x1b[2J.txt</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<a href=\"a%22%20onclick%3D%22x.html\">&lt;b&gt;html&lt;/b&gt;</a>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"%23top%3F.png\">png</a>"), std::string::npos);
    // The thumbnail and the title open the page.
    EXPECT_NE(page.find("<a href=\"a%22%20onclick%3D%22x.html\"><img"), std::string::npos);
    EXPECT_NE(page.find("<h2 class=\"vn-title\"><a href=\"a%22%20onclick%3D%22x.html\">"), std::string::npos);
    // An author without group or date stands alone, with no separator dots.
    EXPECT_NE(page.find("<p class=\"vn-meta\">&lt;i&gt;me&lt;/i&gt;</p>"), std::string::npos);
    // In the order given; a name that is its title is shown once; no
    // thumbnail leaves its box empty.
    EXPECT_LT(page.find("80 x 25"), page.find("40 x 3"));
    EXPECT_EQ(page.find("vn-name\">plain.txt"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"vn-thumb\"></div>\n<h2 class=\"vn-title\">plain.txt</h2>"), std::string::npos);
    // The policy allows just what the page uses, its inline style and images from its own place;
    // scripts fall under default-src 'none'.
    EXPECT_NE(page.find("content=\"default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
                        "form-action 'none'\""),
              std::string::npos);
}

TEST(IndexPage, CardsShowTheRecordTheSizeTheTimeAndWhyAnInputFailed) {
    IndexEntry art;
    art.name = "art.txt";
    art.title = "Art";
    art.author = "Someone";
    art.group = "A Group";
    art.date = "19940312";
    art.columns = 80;
    art.rows = 50;
    // 12800 / 1024 is 12.5, shown as "12 KiB" below: the half goes to the even figure, as 1023.5
    // goes to 1024 in the sizes test.
    art.bytes = 12800;
    // 125400 ms is 2 min 5.4 s; the card drops the fraction.
    art.run_ms = 125400;
    art.links = {{"html", "art.txt.html"}, {"png", "art.txt.png"}};
    IndexEntry broken;
    broken.name = "broken.txt";
    broken.title = "broken.txt";
    broken.failure = "Permission denied";
    std::string page;
    OutputSink sink(page);
    write_index_page({art, broken}, "collection", sink);
    EXPECT_NE(page.find("<p class=\"vn-meta\">Someone \xC2\xB7 A Group \xC2\xB7 1994-03-12</p>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"vn-size\">80 x 50 \xC2\xB7 12 KiB \xC2\xB7 2 min 5 s</p>"), std::string::npos);
    // Labels are whole words that wrap between them, never inside.
    EXPECT_NE(page.find("<a href=\"art.txt.html\">html</a> <a href=\"art.txt.png\">png</a>"), std::string::npos);
    EXPECT_NE(page.find("white-space:nowrap"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"vn-failed\">not converted: Permission denied</p>"), std::string::npos);
    // The failed entry never had its columns and rows set, and its card must not present them as a
    // size.
    EXPECT_EQ(page.find("vn-size\">0 x 0"), std::string::npos);
}

// Rounding comes before the choice of unit and decimals. One byte short of a MiB is 1023.999 KiB,
// which rounds to 1024 and so moves up to "1.0 MiB" instead of showing "1024 KiB".
TEST(IndexPage, SizesTakeTheirUnitAndDecimalsFromTheRoundedFigure) {
    struct Case {
        std::uint64_t bytes;
        const char* shown;
    };
    // The 64-bit type matters: 1025 GiB does not fit in 32 bits.
    constexpr std::uint64_t kib = 1024, mib = kib * kib, gib = mib * kib;
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {kib, "1.0 KiB"},
        {10188, "9.9 KiB"},             // 9.949
        {10189, "10 KiB"},              // 9.950: "10.0" rounded, so no decimal
        {10199, "10 KiB"},              // 9.96
        {10 * kib, "10 KiB"},
        {1023 * kib + 511, "1023 KiB"}, // 1023.499
        {1023 * kib + 512, "1.0 MiB"},  // 1023.5 rounds to 1024
        {mib - 1, "1.0 MiB"},
        {mib, "1.0 MiB"},
        {10 * mib - mib / 20, "10 MiB"},
        {1024 * mib - mib / 4, "1.0 GiB"},
        {1025 * gib, "1025 GiB"},       // no unit above
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.shown) << c.bytes << " bytes";
}

TEST(IndexPage, TitlesOfBrokenUtf8ShowTheirBytesEscaped) {
    struct Case {
        std::string title, shown;
    };
    // Bytes that are not valid UTF-8 are shown one by one as \x and two hex digits. A real
    // backslash is escaped too, as \x5c, so a title that spells out such an escape cannot pass for
    // a raw byte. U+FFFF is well-formed UTF-8 and is therefore replaced, not escaped.
    const std::vector<Case> cases = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\\xc0\\xaf"},                   // overlong
        {"\xE0\x80\xAF", "\\xe0\\x80\\xaf"},            // overlong
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},            // a surrogate
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},     // above U+10FFFF
        {"\xE2\x82<", "\\xe2\\x82&lt;"},              // cut short before markup
        {"a\\b\x1b", "a\\x5cb\\x1b"},                 // a backslash and a control byte
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},              // no XML character: U+FFFD
    };
    for (const Case& c : cases) {
        IndexEntry entry;
        // The name differs from the title, and no page is set, so the card's heading holds the
        // bare title without a link around it.
        entry.name = "x";
        entry.title = c.title;
        std::string page;
        OutputSink sink(page);
        // The same bytes go in as the page's title and as the entry's, so both headings are held
        // to one expected text.
        write_index_page({entry}, c.title, sink);
        std::string heading = "<h1>";
        heading += c.shown;
        heading += "</h1>";
        std::string card_title = "<h2 class=\"vn-title\">";
        card_title += c.shown;
        card_title += "</h2>";
        EXPECT_NE(page.find(heading), std::string::npos) << c.shown;
        EXPECT_NE(page.find(card_title), std::string::npos) << c.shown;
    }
}

}  // namespace
}  // namespace varnook
