/*
 * Draws screens on a terminal by passing each one through the renderer into a buffer, which then
 * goes to the device. A stop or a resize takes effect at the next show or refresh, where the
 * renderer starts over. Once has_failed_ is set, no more output is sent.
 */
#include "terminal/display.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "terminal/signals.h"

namespace varnook {
namespace {

// A plain stream of terminal output has no size of its own: it is given `fallback`.
int size_or(int reported, int fallback) { return reported > 0 ? reported : fallback; }

bool environment_announces_direct_colour() {
    const char* value = std::getenv("COLORTERM");
    return value != nullptr && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

}  // namespace

GlyphSet locale_glyphs() {
    // A program starts in the "C" locale, so without this call nl_langinfo would not report the
    // codeset of the user's environment.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? glyphs_for_codeset(codeset) : GlyphSet::ascii;
}

// The renderer works at the size the terminal reports and uses `fixed` only where there is none:
// with 120 columns reported and 80 fixed, it has 120 while columns() answers 80.
TerminalDisplay::TerminalDisplay(TerminalDevice device, const TerminalDescription& description, GlyphSet glyphs,
                                 std::function<void()> failed, std::optional<ScreenSize> fixed)
    : device_(device),
      renderer_(description, glyphs, size_or(device.columns(), fixed ? fixed->columns : default_columns),
                size_or(device.rows(), fixed ? fixed->rows : default_rows)),
      failed_(std::move(failed)),
      columns_(device.columns()),
      rows_(device.rows()),
      fixed_(fixed) {}

void TerminalDisplay::show(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    forget_if_lost();
    output_.clear();
    renderer_.render(grid, written, output_);
    send();
}

void TerminalDisplay::refresh(const ScreenGrid& grid) {
    if (has_failed_) return;
    // A hung-up terminal fails only the writes, and a run may write nothing for long.
    if (device_.gone()) return fail();
    if (forget_if_lost()) show(grid, {});
}

void TerminalDisplay::release() {
    if (released_) return;
    released_ = true;
    hand_back();
}

void TerminalDisplay::hand_back() {
    device_.hurry();
    if (!has_failed_) device_.write_all(renderer_.hand_back());
    device_.restore_modes();
}

void TerminalDisplay::take_again() {
    // hand_back left a short deadline that may have passed during the stop; while it stands,
    // writes are dropped instead of waiting.
    device_.unhurry();
    device_.retake_modes();
    taken_again_ = true;
}

bool TerminalDisplay::forget_if_lost() {
    // take_display_lost stands first so that it is called even when taken_again_ is set.
    const bool lost = take_display_lost() || taken_again_;
    taken_again_ = false;
    if (!lost) return false;
    renderer_.forget_terminal(size_or(device_.columns(), columns_), size_or(device_.rows(), rows_));
    return true;
}

void TerminalDisplay::send() {
    if (has_failed_ || output_.empty()) return;
    if (!device_.write_all(output_)) fail();
}

void TerminalDisplay::fail() {
    // Set before the callback runs, so that a release made from it writes nothing to the failed
    // terminal.
    has_failed_ = true;
    if (failed_) failed_();
}

std::unique_ptr<TerminalDisplay> open_terminal_display(std::function<void()> failed,
                                                       const DisplaySettings& settings) {
    TerminalDevice device = TerminalDevice::open_display(settings.choice);
    const GlyphSet glyphs = settings.glyphs ? *settings.glyphs : locale_glyphs();
    TerminalDescription description = describe_terminal(
        std::getenv("TERM"), environment_announces_direct_colour(), !device.is_terminal() || glyphs == GlyphSet::cp437);
    // Code page 437 terminals are BBS terminals, whatever TERM says.
    if (glyphs == GlyphSet::cp437) assume_bbs_wrap_and_erase(description);
    std::optional<ScreenSize> fixed = settings.fixed;
    if (!fixed && (device.columns() <= 0 || device.rows() <= 0)) fixed = settings.shell_size;
    // The display keeps a copy of the device, so the modes are taken first: the copy then holds
    // the found modes that hand_back restores.
    device.take_modes();
    return std::make_unique<TerminalDisplay>(device, description, glyphs, std::move(failed), fixed);
}

}  // namespace varnook
