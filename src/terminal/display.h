// The display on a real terminal: the renderer's bytes written to the
// terminal device, with the terminal's modes taken for the run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/display.h"
#include "console/screen_size.h"
#include "terminal/device.h"
#include "terminal/display_choice.h"
#include "terminal/renderer.h"

namespace varnook {

class TerminalDisplay final : public Display {
public:
    // `failed` runs once when a write to the terminal fails, or a refresh
    // finds the terminal gone; it is expected to end the run. Output after
    // it is dropped. A `fixed` size is the size the display reports,
    // whatever the terminal's: the screen is drawn from the terminal's
    // top-left cell, as much of it as fits, and the rest is kept clear.
    TerminalDisplay(TerminalDevice device, const TerminalDescription& description, GlyphSet glyphs,
                    std::function<void()> failed, std::optional<ScreenSize> fixed = std::nullopt);

    int columns() const override { return fixed_ ? fixed_->columns : columns_; }
    int rows() const override { return fixed_ ? fixed_->rows : rows_; }
    void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) override;
    void refresh(const ScreenGrid& grid) override;
    // A break is on its way out: typed keys are thrown away, and what is
    // left to write (the break line, the last reset) waits only briefly for
    // a terminal that does not drain.
    void discard_typed_keys() override {
        device_.discard_typed_keys();
        device_.hurry();
    }
    void release() override;

    // Gives the terminal back for a while (a stop, an ending signal): the
    // default pen and the wrap on (see TerminalRenderer::hand_back), written
    // with a short bounded wait, and the modes found.
    void hand_back();
    // Takes it again after a stop: the run's modes, and a repaint at the
    // next show or refresh.
    void take_again();
    // Writes from now on wait for the terminal only briefly (a break is on
    // its way out).
    void hurry() { device_.hurry(); }
    void set_woken(std::function<void()> woken) { device_.set_woken(std::move(woken)); }

    const TerminalDevice& device() const { return device_; }

private:
    // After a stop or a resize the terminal's contents are unknown: the
    // renderer starts over at the terminal's size. True when it did.
    bool forget_if_lost();
    void send();
    void fail();

    TerminalDevice device_;
    TerminalRenderer renderer_;
    std::function<void()> failed_;
    int columns_;
    int rows_;
    std::optional<ScreenSize> fixed_;
    bool has_failed_ = false;
    bool released_ = false;
    bool taken_again_ = false;  // a stop is over: the terminal is drawn again
    std::string output_;
};

// The display for this process: the descriptor `TerminalDevice` finds for
// the settings' choice, with the description for TERM (an unset TERM is an
// ANSI-BBS terminal when the display is no terminal or the glyphs are code
// page 437) and the settings' glyphs (else those the locale can show); its
// modes taken; of the fixed size when one is given, else of the terminal's
// size, else of the shell's COLUMNS x LINES, else 80 x 25.
std::unique_ptr<TerminalDisplay> open_terminal_display(std::function<void()> failed,
                                                       const DisplaySettings& settings = {});

// The glyphs the locale's codeset can show.
GlyphSet locale_glyphs();

}  // namespace varnook
