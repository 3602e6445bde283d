// The figures of timed starts: each series read as its minimum, median and
// maximum, and the launcher's series against the direct starts' series.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace e2e::realbrowser {

struct Spread {
    double min = 0, median = 0, max = 0;
};

// All zero for an empty series.
inline Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {values.front(), median, values.back()};
}

inline std::string wholeMilliseconds(double ms) {
    return std::to_string(std::lround(ms));
}

// "min 412 / median 430 / max 470", in whole milliseconds.
inline std::string describe(const Spread& spread) {
    return "min " + wholeMilliseconds(spread.min) + " / median " +
           wholeMilliseconds(spread.median) + " / max " + wholeMilliseconds(spread.max);
}

// What the launcher adds to a start: the difference of the medians. The
// machine's noise: how far the direct starts spread (maximum less minimum).
// The launcher may add no more than that noise.
struct Comparison {
    double addedMs = 0, noiseMs = 0;
    bool withinNoise() const { return addedMs <= noiseMs; }
};

inline Comparison compare(const std::vector<double>& launcher, const std::vector<double>& direct) {
    const Spread throughLauncher = spreadOf(launcher), started = spreadOf(direct);
    return {throughLauncher.median - started.median, started.max - started.min};
}

} // namespace e2e::realbrowser
