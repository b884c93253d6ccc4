// How the outputs of one input look: settled once for the input from the
// command line, its SAUCE record and the font, and read by every writer.
// Text from outside (the title, the record's fields) is held as it came;
// each writer escapes it as its format needs.
#pragma once

#include <optional>
#include <string>

#include "convert/formats/sauce.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"

namespace varnook {

enum class ColourDepth { direct, indexed256, named16 };

// A thumbnail's most height over its width when the command line does not say.
inline constexpr double default_thumbnail_ratio = 0.75;

// What a thumbnail shows of its picture.
struct ThumbnailShape {
    int width = 0;        // the most pixels across
    double ratio = default_thumbnail_ratio;  // the most pixels down, over `width`
    bool square = false;  // the top-left square of the picture instead
    int widest = 0;       // the widest picture of a gallery, drawn `width` wide; 0: this one
};

// Where an output that is one page of its input's (--split-pages) stands
// among them, for the links between them: the file names of the others,
// which are in its folder.
struct PageLinks {
    int number = 0;  // 1 to `count`; 0: no page of several
    int count = 0;
    std::string first, previous, next, last;  // empty where there is none
};

// A page of several's place among its input's, as its links and its title
// say it: "Page 2 of 5".
inline std::string page_place(const PageLinks& pages) {
    std::string place = "Page ";
    place += std::to_string(pages.number);
    place += " of ";
    place += std::to_string(pages.count);
    return place;
}

struct Look {
    bool ice = false;                  // attribute bit 7 as a bright background, not blink
    bool transparent = false;          // png, apng, svg, html: colour-0 backgrounds transparent
    ColourDepth colours = ColourDepth::direct;  // utf8
    bool default_background = false;   // utf8: colour-0 backgrounds as the terminal's own (SGR 49)
    bool fragment = false;             // html: the <pre> alone
    std::string font_url;              // html: a web font for the cells, or empty
    std::string title;                 // html, svg: the title, any bytes
    std::string alt;                   // html: the art's accessible name, any bytes
    std::string lang = "en";           // html: the page's language tag (checked)
    std::optional<int> loops;          // apng: plays, 0 forever; unset: the kind's own
    SauceFields record;                // ans: the record written behind the file (CP437 text)
    PageLinks pages;                   // html, svg: the page's place among its input's pages

    const BitmapFont* font = nullptr;  // the pictures' font; set whenever a format needs one
    bool ninth_column = false;         // the pictures' 9-pixel cells, the aspect and the scale
    PixelAspect aspect = PixelAspect::square;
    int scale = 1;
    ThumbnailShape thumbnail;          // what the thumbnail shows

    // The title an output shows (still to be escaped): a page of several
    // tells its place after the input's title, "T (Page 2 of 5)", so that
    // its pages can be told apart in a list of tabs or by a screen reader.
    std::string shown_title() const {
        if (pages.count <= 1) return title;
        std::string shown = title;
        shown += " (";
        shown += page_place(pages);
        shown += ')';
        return shown;
    }

    // The pictures' options, in a blink phase.
    PictureOptions picture(BlinkPhase blink = BlinkPhase::shown) const {
        return PictureOptions{ice, transparent, ninth_column, aspect, scale, blink};
    }
};

}  // namespace varnook
