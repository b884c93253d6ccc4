// A display in memory: the model screen is all there is to it. Tests read
// the grid through the console, and what the display was told here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        // A write of a few bytes (one, as a rule) is looked at here; a longer
        // one without a bell costs one look.
        if (written.size() <= 8) {
            int found = 0;
            for (const std::uint8_t byte : written) found += byte == 7 ? 1 : 0;
            bells += found;
        } else if (std::memchr(written.data(), 7, written.size()) != nullptr) {
            count_bells(written);
        }
        if (keep_written) keep(written);
    }
    bool follows_each_write() const override { return each_write; }
    void discard_typed_keys() override { ++discards; }
    void release() override { ++releases; }

    int shows = 0;
    int bells = 0;
    int discards = 0;
    int releases = 0;
    bool keep_written = true;
    bool each_write = true;  // false: a reader of the grid alone, which `shows` does not concern
    std::vector<std::uint8_t> written;  // every byte shown, in order

private:
    [[gnu::noinline]] void count_bells(std::span<const std::uint8_t> bytes) {
        bells += static_cast<int>(std::count(bytes.begin(), bytes.end(), std::uint8_t{7}));
    }
    // Out of the way of the show itself, which a benchmark makes for every byte.
    [[gnu::cold, gnu::noinline]] void keep(std::span<const std::uint8_t> bytes) { written.insert(written.end(), bytes.begin(), bytes.end()); }

    int columns_;
    int rows_;
};

}  // namespace varnook
