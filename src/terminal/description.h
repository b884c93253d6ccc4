// What the renderer needs to know of a terminal: a plain record of its
// capabilities and ready-made strings, filled from terminfo or built in.
#pragma once

#include <string>

namespace varnook {

struct TerminalDescription {
    std::string name;                 // the terminal type it describes
    bool cursor_addressing = false;   // can move the cursor anywhere (cup)
    int colours = 0;                  // 0, 8, 16, 256 ...
    bool direct_colour = false;       // takes 24-bit colours
    bool background_colour_erase = false;  // erases and scrolls fill with the current background
    bool auto_right_margin = false;   // wraps after the last column (am) ...
    bool deferred_wrap = false;       // ... only when the next character comes (xenl)

    // Ready strings, padding removed; empty where the terminal has none.
    std::string reset_attributes;     // sgr0
    std::string enter_bold;           // bold
    std::string enter_blink;          // blink
    std::string clear_screen;         // clear (also homes the cursor)
    std::string carriage_return;      // cr
    std::string scroll_forward;       // ind: a line feed on the bottom row scrolls
    std::string cursor_down;          // cud1
    std::string cursor_left;          // cub1
    std::string insert_character;     // ich1, or ich for one: a blank inserted at the cursor
    std::string exit_auto_margin;     // rmam: the wrap off (a glyph in the last column stays there)
    std::string enter_auto_margin;    // smam: the wrap on again
    std::string bell;                 // bel

    // Parameterised strings, expanded by `expand`.
    std::string cursor_address;       // cup: row, column
    std::string column_address;       // hpa: column
    std::string set_foreground;       // setaf: ANSI colour number
    std::string set_background;       // setab: ANSI colour number

    // A parameterised string with its parameters filled in.
    std::string expand(const std::string& capability, int first, int second = 0) const;
};

// The description of `terminal_type` from terminfo; when terminfo has none,
// the built-in ANSI-BBS description for the types BBS terminals announce
// (syncterm, sync, netrunner, magiterm, ansi-bbs, ansi-256color-rgb) and,
// when `unset_is_bbs`, for a null or empty type; else the built-in ANSI
// description. `direct_colour_hint` says the environment announces 24-bit
// colour (COLORTERM).
TerminalDescription describe_terminal(const char* terminal_type, bool direct_colour_hint,
                                      bool unset_is_bbs = false);

// An ANSI terminal: 16 colours, cursor addressing, deferred wrap, no
// background-colour erase.
TerminalDescription builtin_ansi_description();

// Makes `description` safe on a BBS caller's terminal, whatever TERM said:
// most of them wrap as soon as the last column is written, and not all
// erase in the current background. So the bottom-right cell is given as
// such a terminal needs it, and erased cells are painted, which a terminal
// that waits or erases in colour takes as well.
void assume_bbs_wrap_and_erase(TerminalDescription& description);

// A BBS caller's ANSI terminal: cursor addressing, a wrap as soon as the
// last column is written (and ESC[?7l / ESC[?7h to turn it off and on), no
// background-colour erase, 8 colours with bold for the bright foregrounds,
// blink by SGR 5; `colours` 256 and direct colour for ansi-256color-rgb.
TerminalDescription builtin_ansi_bbs_description(int colours = 8, bool direct_colour = false);

}  // namespace varnook
