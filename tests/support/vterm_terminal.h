// libvterm as an EmulatedTerminal: an independent, real terminal emulator
// (xterm-like: deferred wrap, erases in the current background).
#pragma once

#include <string_view>

#include "support/emulated_terminal.h"

struct VTerm;
struct VTermScreen;

namespace varnook::testing {

class VtermTerminal : public EmulatedTerminal {
public:
    VtermTerminal(int columns, int rows, GlyphSet glyphs);
    ~VtermTerminal() override;
    VtermTerminal(const VtermTerminal&) = delete;
    VtermTerminal& operator=(const VtermTerminal&) = delete;

    void feed(std::string_view bytes) override;
    ShownCell cell(int column, int row) const override;
    int cursor_column() const override;
    int cursor_row() const override;
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    int bells() const { return bells_; }

private:
    VTerm* vterm_;
    VTermScreen* screen_;
    GlyphSet glyphs_;
    int columns_;
    int rows_;
    int bells_ = 0;
};

}  // namespace varnook::testing
