// What the environment says about the display: its character set
// (VARNOOK_CHARSET, else the locale's codeset), which descriptor it is
// (VARNOOK_DISPLAY, else a socket on standard output), and its size when no
// terminal tells it (COLUMNS and LINES).
#pragma once

#include <optional>
#include <string_view>

#include "console/glyphs.h"
#include "console/screen_size.h"

namespace varnook {

inline constexpr const char* charset_variable = "VARNOOK_CHARSET";
inline constexpr const char* display_variable = "VARNOOK_DISPLAY";

// Where the screen is drawn.
enum class DisplayChoice {
    automatic,        // standard output when it is a socket; else the controlling terminal, else standard output
    standard_output,  // standard output, even when a controlling terminal exists
    terminal,         // the controlling terminal, even when standard output is a socket
};

// What the program settles before the display is opened.
struct DisplaySettings {
    DisplayChoice choice = DisplayChoice::automatic;
    std::optional<GlyphSet> glyphs;        // VARNOOK_CHARSET; nullopt: the locale's
    std::optional<ScreenSize> fixed;       // VARNOOK_SCREEN
    std::optional<ScreenSize> shell_size;  // COLUMNS and LINES, for a display that reports no size
};

// "utf8", "cp437" or "ascii"; anything else: nullopt.
std::optional<GlyphSet> parse_charset(std::string_view text);
// "stdout" or "tty"; anything else: nullopt.
std::optional<DisplayChoice> parse_display_choice(std::string_view text);

// The glyphs a locale's codeset can show: UTF-8 its own; IBM437, CP437, 437
// and CSPC8CODEPAGE437 (any case) code page 437 as bytes; anything else ASCII.
GlyphSet glyphs_for_codeset(std::string_view codeset);

// The size the shell's COLUMNS and LINES give, when both are 1-256 in
// decimal digits; nullopt otherwise (they are the shell's: a bad value is
// not an error).
std::optional<ScreenSize> size_from_columns_and_lines(const char* columns, const char* lines);

}  // namespace varnook
