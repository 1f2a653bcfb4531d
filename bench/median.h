// The median of a benchmark's figures, for the benchmarks with Qt and without.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The middle one of `values` (the upper of the two middle ones for an even
// count); `values` must not be empty.
inline double median(std::vector<double> values) {
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace bench
