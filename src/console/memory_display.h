// A display in memory: the model screen is all there is to it. Tests read
// the grid through the console, and what the display was told here.
#pragma once

#include <cstdint>
#include <vector>

#include "console/display.h"

namespace varnook {

class MemoryDisplay final : public Display {
public:
    MemoryDisplay(int columns = default_columns, int rows = default_rows) : columns_(columns), rows_(rows) {}

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    void show(const ScreenGrid&, std::span<const std::uint8_t> written) override {
        ++shows;
        int rung = 0;  // counted in a local: `bells` would be stored again after every byte it might alias
        for (const std::uint8_t byte : written) rung += byte == 7 ? 1 : 0;
        bells += rung;
        if (keep_written) keep(written);
    }
    void discard_typed_keys() override { ++discards; }
    void release() override { ++releases; }

    int shows = 0;
    int bells = 0;
    int discards = 0;
    int releases = 0;
    bool keep_written = true;
    std::vector<std::uint8_t> written;  // every byte shown, in order

private:
    // Out of the way of the show itself, which a benchmark makes for every byte.
    [[gnu::cold, gnu::noinline]] void keep(std::span<const std::uint8_t> bytes) { written.insert(written.end(), bytes.begin(), bytes.end()); }

    int columns_;
    int rows_;
};

}  // namespace varnook
