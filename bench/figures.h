// The figures the benchmarks make of repeated measurements.
#pragma once

#include <algorithm>
#include <vector>

namespace varnook::bench {

// The middle value (of an even count, the upper of the two middle ones).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace varnook::bench
