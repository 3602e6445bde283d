// The figures of timed starts: each series read as its minimum, median and
// maximum, the launcher's series against the direct starts' series, and the
// verdict on what the launcher adds. No system headers: the unit tests build
// it natively.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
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
struct Comparison {
    double addedMs = 0, noiseMs = 0;
};

inline Comparison compare(const std::vector<double>& launcher, const std::vector<double>& direct) {
    const Spread throughLauncher = spreadOf(launcher), started = spreadOf(direct);
    return {throughLauncher.median - started.median, started.max - started.min};
}

// The time a whole launcher run takes on this machine, measured in the same
// kit run (the median of the bench suite's launcher runs: its own process
// start, its file writes and lookups, its start of the browser), in
// milliseconds as the kit's runner hands it on; none for a text that is no
// such figure.
inline std::optional<double> launcherCostFrom(const std::string& text) {
    if (text.empty() || text.size() > 16 ||
        text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.')
        return std::nullopt;
    return std::stod(text);
}

// The verdict on what the launcher adds. A start through the launcher is a
// start of the launcher and then of the browser, so it may add what the
// launcher itself costs, plus the machine's noise. A warm start hands the
// request to a running browser: its direct starts lie within milliseconds of
// each other, and the noise alone would fail a sound launcher. Without the
// launcher's own cost there is no bound, and the figures are not judged.
struct Verdict {
    bool judged = false;
    bool within = true;
    std::string bound; // which bound applied, for the summary
};

inline Verdict judge(const Comparison& comparison, std::optional<double> launcherCostMs) {
    if (!launcherCostMs)
        return {false, true,
                "none: the launcher's own cost was not measured in this run (the kit's bench "
                "suite measures it)"};
    const double bound = *launcherCostMs + comparison.noiseMs;
    return {true, comparison.addedMs <= bound,
            wholeMilliseconds(bound) + ": the launcher's own cost of " +
                wholeMilliseconds(*launcherCostMs) +
                " (the bench suite's median) plus the noise of " +
                wholeMilliseconds(comparison.noiseMs)};
}

} // namespace e2e::realbrowser
