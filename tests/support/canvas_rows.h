// A canvas's rows as text, for tests that compare what a canvas holds.
#pragma once

#include <string>
#include <vector>

#include "convert/canvas/canvas.h"

namespace varnook {

// Each row's characters, trailing blanks cut.
inline std::vector<std::string> rows_of(const Canvas& canvas) {
    std::vector<std::string> rows;
    for (int row = 0; row < canvas.rows; ++row) {
        std::string text;
        for (int column = 0; column < canvas.columns; ++column) text += static_cast<char>(canvas.cell(column, row).character);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

}  // namespace varnook
