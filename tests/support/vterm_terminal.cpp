#include "support/vterm_terminal.h"

#include <vterm.h>

#include "support/glyph_decoding.h"

namespace varnook::testing {
namespace {

// Counts the bells libvterm reports.
int count_bell(void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = count_bell;
    return c;
}();

// A libvterm colour as a PC colour: indexed ones from ANSI order, RGB ones from the palette.
int pc_colour(const VTermColor& colour, bool default_colour) {
    if (default_colour) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx < 16 ? swap_red_blue(colour.indexed.idx) : -2;
    return pc_colour_of_rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

}  // namespace

// A fresh libvterm of the given size taking UTF-8.
VtermTerminal::VtermTerminal(int columns, int rows, GlyphSet glyphs)
    : vterm_(vterm_new(rows, columns)), glyphs_(glyphs), columns_(columns), rows_(rows) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &callbacks, &bells_);
    vterm_screen_reset(screen_, 1);
}

// Frees libvterm.
VtermTerminal::~VtermTerminal() { vterm_free(vterm_); }

// Writes the bytes into libvterm.
void VtermTerminal::feed(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

// Reads one cell back; an empty cell reads as a space.
ShownCell VtermTerminal::cell(int column, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    ShownCell shown;
    shown.glyph = c.chars[0] == 0 ? ' ' : (c.chars[1] != 0 ? -1 : byte_of_glyph(c.chars[0], glyphs_));
    shown.foreground = pc_colour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    if (c.attrs.bold && shown.foreground >= 0) shown.foreground |= 8;
    shown.background = pc_colour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    shown.blink = c.attrs.blink != 0;
    return shown;
}

// Where libvterm's cursor is (on the last column while a wrap is pending).
int VtermTerminal::cursor_column() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col;
}

// The row of libvterm's cursor.
int VtermTerminal::cursor_row() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row;
}

}  // namespace varnook::testing
