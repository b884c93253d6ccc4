#include "terminal/pen.h"

#include "console/palette.h"
#include "console/decimal.h"

namespace varnook {
namespace {

// Appends one SGR parameter, with a separator unless it is the first.
void append_parameter(std::string& out, bool& first, int value) {
    if (!first) out += ';';
    first = false;
    append_decimal(out, value);
}

// Appends the parameters of a 24-bit colour (38 for foreground, 48 for background).
void append_rgb(std::string& out, bool& first, int selector, int pc) {
    append_parameter(out, first, selector);
    append_parameter(out, first, 2);
    append_parameter(out, first, pc_palette[pc].red);
    append_parameter(out, first, pc_palette[pc].green);
    append_parameter(out, first, pc_palette[pc].blue);
}

// The ECMA-48 form `ESC [ <number> m`.
std::string sgr(int number) {
    std::string text = "\x1b[";
    append_decimal(text, number);
    return text + 'm';
}

}  // namespace

TerminalPen::TerminalPen(const TerminalDescription& d)
    : reset_(d.reset_attributes), bold_(d.enter_bold), blink_(d.enter_blink) {
    if (d.direct_colour) mode_ = Mode::direct;
    else if (d.colours >= 16 && !d.set_foreground.empty() && !d.set_background.empty()) mode_ = Mode::sixteen;
    else if (d.colours >= 8 && !d.set_foreground.empty() && !d.set_background.empty()) mode_ = Mode::eight;
    else mode_ = Mode::none;

    bool standard = mode_ != Mode::none && (bold_.empty() || bold_ == sgr(1)) && (blink_.empty() || blink_ == sgr(5));
    if (mode_ == Mode::eight || mode_ == Mode::sixteen) {
        for (int n = 0; n < 8 && standard; ++n)
            standard = d.expand(d.set_foreground, n) == sgr(30 + n) && d.expand(d.set_background, n) == sgr(40 + n);
        for (int n = 8; n < 16 && standard && mode_ == Mode::sixteen; ++n)
            standard = d.expand(d.set_foreground, n) == sgr(90 + n - 8);
        for (int pc = 0; pc < 16; ++pc)
            foregrounds_[pc] = d.expand(d.set_foreground, ansi_colour(mode_ == Mode::eight ? pc & 7 : pc));
        for (int pc = 0; pc < 8; ++pc) backgrounds_[pc] = d.expand(d.set_background, ansi_colour(pc));
    }
    standard_sgr_ = standard;
    can_reset_ = standard_sgr_ || !reset_.empty();
    if (reset_.empty() && standard_sgr_) reset_ = "\x1b[m";

    const bool bold = can_reset_ && !bold_.empty();
    const bool blink = can_reset_ && !blink_.empty();
    switch (mode_) {
        case Mode::none: mask_ = 0x00; break;
        case Mode::eight: mask_ = bold ? 0x7F : 0x77; break;
        case Mode::sixteen:
        case Mode::direct: mask_ = 0x7F; break;
    }
    if (blink) mask_ |= 0x80;
}

CellAttribute TerminalPen::visible(CellAttribute attribute, bool blank) const {
    std::uint8_t value = attribute.value & mask_;
    if (blank) value &= 0x70;
    return CellAttribute{value};
}

// What the cell needs of the pen: colours where there are any, blink and
// bold only for a glyph that is not blank.
TerminalPen::Needs TerminalPen::needs(CellAttribute attribute, bool blank) const {
    Needs n;
    if (mode_ != Mode::none) {
        n.background = attribute.background();
        if (!blank) n.foreground = mode_ == Mode::eight ? attribute.foreground() & 7 : attribute.foreground();
    }
    if (!blank) {
        n.blink = attribute.blink() && (mask_ & 0x80) ? 1 : 0;
        if (mode_ == Mode::eight) n.bold = attribute.foreground() >= 8 && (mask_ & 0x08) ? 1 : 0;
    }
    return n;
}

// True when the pen is unknown or has blink or bold on where the cell needs them off.
bool TerminalPen::needs_reset(const Needs& n) const {
    return !state_.known || (state_.blink && n.blink == 0) || (state_.bold && n.bold == 0);
}

bool TerminalPen::draws_as(CellAttribute attribute, bool blank) const {
    const Needs n = needs(attribute, blank);
    return !needs_reset(n) && (n.bold != 1 || state_.bold) && (n.blink != 1 || state_.blink) &&
           (n.foreground < 0 || state_.foreground == n.foreground) &&
           (n.background < 0 || state_.background == n.background);
}

void TerminalPen::draw_in(CellAttribute attribute, bool blank, std::string& out) {
    // Only the changes the cell needs: one combined SGR where the terminal
    // takes the standard forms, the terminfo strings one after another elsewhere.
    const Needs n = needs(attribute, blank);
    State next = state_;
    bool reset = false;
    if (needs_reset(n)) {
        // Without a way to reset, blink and bold are never used, and only the colours are unknown.
        reset = can_reset_;
        const int colour = reset ? default_colour : unknown_colour;
        next = State{true, colour, colour, false, false};
    }
    const bool want_bold = n.bold == 1 && !next.bold;
    const bool want_blink = n.blink == 1 && !next.blink;
    const bool want_foreground = n.foreground >= 0 && next.foreground != n.foreground;
    const bool want_background = n.background >= 0 && next.background != n.background;

    if (standard_sgr_ && (reset || want_bold || want_blink || want_foreground || want_background)) {
        bool first = true;
        out += "\x1b[";
        if (reset) append_parameter(out, first, 0);
        if (want_bold) append_parameter(out, first, 1);
        if (want_blink) append_parameter(out, first, 5);
        if (want_foreground) append_colour_parameters(true, n.foreground, first, out);
        if (want_background) append_colour_parameters(false, n.background, first, out);
        out += 'm';
    } else if (!standard_sgr_) {
        if (reset) out += reset_;
        if (want_bold) out += bold_;
        if (want_blink) out += blink_;
        if (want_foreground) append_colour_sequence(true, n.foreground, out);
        if (want_background) append_colour_sequence(false, n.background, out);
    }
    if (want_bold) next.bold = true;
    if (want_blink) next.blink = true;
    if (want_foreground) next.foreground = n.foreground;
    if (want_background) next.background = n.background;
    state_ = next;
}

void TerminalPen::draw_in_defaults(std::string& out) {
    if (state_.known && state_.foreground == default_colour && state_.background == default_colour && !state_.blink &&
        !state_.bold)
        return;
    if (!can_reset_) return;
    out += reset_;
    state_ = State{true, default_colour, default_colour, false, false};
}

// Appends a colour as SGR parameters, for a terminal that takes the standard forms.
void TerminalPen::append_colour_parameters(bool foreground, int colour, bool& first, std::string& out) const {
    if (mode_ == Mode::direct) return append_rgb(out, first, foreground ? 38 : 48, colour);
    const int ansi = ansi_colour(colour);
    if (!foreground) return append_parameter(out, first, 40 + ansi);
    append_parameter(out, first, ansi < 8 ? 30 + ansi : 90 + ansi - 8);
}

// Appends a colour as a sequence of its own: the terminfo string, or a 24-bit SGR.
void TerminalPen::append_colour_sequence(bool foreground, int colour, std::string& out) const {
    if (mode_ != Mode::direct) {
        out += foreground ? foregrounds_[colour] : backgrounds_[colour];
        return;
    }
    bool first = true;
    out += "\x1b[";
    append_rgb(out, first, foreground ? 38 : 48, colour);
    out += 'm';
}

}  // namespace varnook
