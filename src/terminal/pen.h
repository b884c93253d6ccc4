// The terminal's pen: the colours and modes it draws the next character in,
// as far as the renderer knows them, and the bytes that change them.
#pragma once

#include <cstdint>
#include <string>

#include "console/cell.h"
#include "terminal/description.h"

namespace varnook {

class TerminalPen {
public:
    // Works out how colours are sent and which attribute bits can be shown.
    explicit TerminalPen(const TerminalDescription& description);

    // The attribute bits a cell shows on this terminal (a blank shows only its background).
    CellAttribute visible(CellAttribute attribute, bool blank) const;
    // True when the terminal shows colours, so its default colours are a look of their own.
    bool has_colours() const { return mode_ != Mode::none; }

    // Appends what makes the pen draw in `attribute`; for a blank only the background counts.
    void draw_in(CellAttribute attribute, bool blank, std::string& out);
    // True when the pen already draws cells in `attribute` (draw_in would send nothing).
    bool draws_as(CellAttribute attribute, bool blank) const;
    // Appends sgr0 unless the pen is known to be in the terminal's default colours.
    void draw_in_defaults(std::string& out);
    // From now on the pen is unknown.
    void forget() { state_ = State{}; }
    // The bytes that put the pen back to the default colours.
    const std::string& reset() const { return reset_; }

private:
    enum class Mode { none, eight, sixteen, direct };
    static constexpr int default_colour = -1;
    static constexpr int unknown_colour = -2;

    struct State {
        bool known = false;
        int foreground = unknown_colour;  // PC colour (0-7 with eight colours), or one of the two above
        int background = unknown_colour;  // PC colour 0-7, or one of the two above
        bool blink = false;
        bool bold = false;
    };

    // What a cell needs of the pen; -1 where it does not care.
    struct Needs {
        int foreground = -1, background = -1, blink = -1, bold = -1;
    };
    Needs needs(CellAttribute attribute, bool blank) const;
    bool needs_reset(const Needs& needs) const;
    void append_colour_parameters(bool foreground, int colour, bool& first, std::string& out) const;
    void append_colour_sequence(bool foreground, int colour, std::string& out) const;

    Mode mode_;
    bool standard_sgr_ = false;   // setaf/setab/blink/bold are the ECMA-48 forms: one combined SGR will do
    bool can_reset_ = false;      // the pen can be brought back to the defaults
    std::uint8_t mask_ = 0;       // attribute bits the terminal can show
    std::string reset_;           // sgr0
    std::string bold_;
    std::string blink_;
    std::string foregrounds_[16];  // setaf for each PC colour, when not standard
    std::string backgrounds_[8];   // setab for each PC colour, when not standard
    State state_;
};

}  // namespace varnook
