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
    void discard_typed_keys() override { device_.discard_typed_keys(); }
    void release() override;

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
    std::string output_;
};

// The display for this process: the terminal found by `TerminalDevice`, with
// the description for TERM and the glyphs the locale can show; its modes
// taken and its signals handled; of the `fixed` size when one is given.
std::unique_ptr<TerminalDisplay> open_terminal_display(std::function<void()> failed,
                                                       std::optional<ScreenSize> fixed = std::nullopt);

}  // namespace varnook
