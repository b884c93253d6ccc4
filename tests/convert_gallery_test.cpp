// The parts of a gallery that are rules of their own: the thumbnail's size,
// the output names cut for the file system, the walk's globs and the check
// of inputs that are not @-code text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/canvas/markup_check.h"
#include "convert/formats/thumbnail.h"
#include "convert/inputs.h"
#include "convert/output_files.h"

namespace varnook {
namespace {

TEST(Thumbnail, OneScaleForTheGalleryTheTopOfTheArtOrTheSquare) {
    struct Case {
        PictureSize picture;
        ThumbnailShape shape;
        PictureSize thumbnail;
    };
    const Case cases[] = {
        {{640, 400}, {160, 0.75, false, 0}, {160, 100}},      // 80 x 25: the whole width
        {{640, 208}, {160, 0.75, false, 0}, {160, 52}},       // 80 x 13: the same scale as 80 x 25
        {{640, 6560}, {160, 0.75, false, 0}, {160, 120}},     // 80 x 410: its top, 0.75 of the width
        {{640, 16}, {160, 0.75, false, 0}, {160, 4}},         // one row: a strip, not four letters
        {{320, 400}, {160, 0.75, false, 640}, {80, 100}},     // 40 columns in a gallery of 80: not stretched
        {{720, 400}, {160, 0.75, false, 720}, {160, 89}},     // rounded up: the last row partly covered
        {{640, 6560}, {160, 2, false, 0}, {160, 320}},        // --thumbnail-ratio 2
        {{100, 50}, {160, 0.75, false, 0}, {100, 50}},        // smaller than asked: as it is
        {{100, 500}, {160, 0.75, false, 0}, {100, 120}},      // not scaled, its height still cut
        {{640, 400}, {160, 0.75, true, 0}, {160, 160}},       // the square of the file managers
        {{640, 16}, {160, 0.75, true, 0}, {16, 16}},
        {{8, 16}, {1, 0.75, false, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        const PictureSize got = thumbnail_size(c.picture, c.shape);
        EXPECT_EQ(got.width, c.thumbnail.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(got.height, c.thumbnail.height) << c.picture.width << "x" << c.picture.height;
    }
}

TEST(OutputNames, ANameTooLongForTheFileSystemIsCutWithAStableDigest) {
    const std::string long_name(250, 'n');
    const std::string stem = OutputNames::output_stem("menus/" + long_name);
    const std::string last = stem.substr(stem.rfind('/') + 1);
    EXPECT_EQ(stem.rfind("menus/nnn", 0), 0u);
    EXPECT_LE(last.size() + std::string(".p999.thumb.png").size(), 255u);
    EXPECT_EQ(last[last.size() - 17], '~');
    EXPECT_EQ(OutputNames::output_stem("menus/" + long_name), stem);       // the same from run to run
    EXPECT_NE(OutputNames::output_stem(long_name + "x"), OutputNames::output_stem(long_name + "y"));
    EXPECT_EQ(OutputNames::output_stem("menus/short.txt"), "menus/short.txt");
    // Cut at a character's start: a name of two-byte characters keeps whole ones.
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\xC3\xA9";
    const std::string cut = OutputNames::output_stem(accents);
    const std::string kept = cut.substr(0, cut.size() - 17);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(static_cast<unsigned char>(kept.back()), 0xA9);
    // What the index links is the name the file was written under.
    Input input{"in/" + long_name, long_name, {}};
    EXPECT_EQ(OutputNames::relative_output(input, format_chosen_by(ChosenBy::thumbnail_option), 0),
              OutputNames::output_stem(long_name) + ".thumb.png");
}

TEST(Walk, GlobsWithASlashMatchThePathOthersAnyPart) {
    struct Case {
        const char* below;
        std::vector<std::string> globs;
        bool left_out;
    };
    const Case cases[] = {
        {"old/menu.txt", {"old"}, true},
        {"menus/old/menu.txt", {"old"}, true},
        {"menus/menu.bak", {"*.bak"}, true},
        {"menus/menu.txt", {"*.bak"}, false},
        {"menus/old/menu.txt", {"menus/*"}, false},   // '*' stops at a '/'
        {"menus/old/menu.txt", {"menus/*/*"}, true},
        {"menus/old/menu.txt", {"old/*"}, false},     // a path is matched from the named folder
        {"FILE_ID.DIZ", {"*.txt", "FILE_ID.*"}, true},
        {"a.txt", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(excluded(c.below, c.globs), c.left_out) << c.below;
}

TEST(MarkupCheck, PicturesArchivesProgramsNulAnsiAndLineFeedsAlone) {
    struct Case {
        std::string bytes;
        bool unix_lines;
        const char* found;  // a part of the warning, or null for none
    };
    const Case cases[] = {
        {"@1E@menu\r\n@07@next\r\n", false, nullptr},
        {"no line end at all", false, nullptr},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "PNG picture"},
        {"GIF89a....", false, "GIF picture"},
        {std::string("\x7f" "ELF\x02\x01\x01\0", 8), false, "ELF program"},
        {"PK\x03\x04zip", false, "ZIP archive"},
        {std::string("MZ\x90\0\x03\0\0\0", 8), false, "DOS or Windows program"},
        {"MZONE BBS\r\n", false, nullptr},
        {std::string("MM\0*\0\0\0\x08", 8), false, "TIFF picture"},
        {"MMMM menu\r\n", false, nullptr},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), false, "WebP picture"},
        {std::string("text\0more", 9), false, "NUL bytes"},
        {"\x1b[1;33mANSI\x1b[0m\r\n", false, "looks like ANSI"},
        {"\x1b" "bare escape\r\n", false, nullptr},
        {"one\ntwo\n", false, "--unix-lines"},
        {"one\ntwo\n", true, nullptr},
        {"one\r\ntwo\n", false, nullptr},             // a CR LF: the file means its line ends
        {"shown\r\n\x1a" "after\nthe end\n", false, nullptr},  // the viewer stops at byte 26
        {"shown\r\x1a\x1b[0m\0", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        const std::string warning = unlike_markup(bytes, c.unix_lines);
        if (c.found == nullptr) {
            EXPECT_EQ(warning, "") << c.bytes;
        } else {
            EXPECT_NE(warning.find(c.found), std::string::npos) << c.bytes << ": " << warning;
        }
    }
}

}  // namespace
}  // namespace varnook
