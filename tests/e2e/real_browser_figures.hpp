// The figures of timed starts: each series read as its minimum, median and
// maximum, the launcher's series against the direct starts' series, the
// verdict on what the launcher adds, and whether a window counted showed the
// app's page. No system headers: the unit tests build it natively.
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

// The host of an address: what lies between "://" (and any user part) and the
// next '/', '?', '#' or ':'; empty when there is none.
inline std::string hostOf(const std::string& address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return "";
    const std::size_t begin = scheme + 3;
    std::size_t end = address.find_first_of("/?#", begin);
    if (end == std::string::npos) end = address.size();
    std::string authority = address.substr(begin, end - begin);
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos)
        authority.erase(0, user + 1);
    return authority.substr(0, authority.find(':'));
}

// Whether a window counted showed the app's page, judged by its title: an app
// window's title is its page's title, and a page without one, or one the
// browser could not load (the run's own address exists on no server), is
// titled by its address or its host. The page's own title, were it served,
// is not known here: a title that names neither the address nor the host
// counts as another page (a first-run page, say), and the reason says so.
struct PageJudgement {
    bool appPage = false;
    std::string because;
};

namespace detail {

inline char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string loweredText(std::string text) {
    for (char& c : text)
        c = lowered(c);
    return text;
}

// A character that may continue a host name: a host found inside a longer
// one ("xzorvant.example.com", "zorvant.example.com.other.net") is not it.
inline bool continuesHost(char c) {
    c = lowered(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

inline bool namesHost(const std::string& title, const std::string& host) {
    for (std::size_t at = title.find(host); at != std::string::npos;
         at = title.find(host, at + 1)) {
        const std::size_t after = at + host.size();
        const bool ownStart = at == 0 || !continuesHost(title[at - 1]);
        // A host may end a sentence: "zorvant.example.com." still names it.
        const bool ownEnd = after == title.size() || !continuesHost(title[after]) ||
                            (title[after] == '.' &&
                             (after + 1 == title.size() || !continuesHost(title[after + 1])));
        if (ownStart && ownEnd) return true;
    }
    return false;
}

} // namespace detail

inline PageJudgement judgePage(const std::string& title, const std::string& address) {
    const std::string host = detail::loweredText(hostOf(address));
    if (host.empty()) return {false, "the address has no host to judge the title by"};
    if (title.empty()) return {false, "the window has no title"};
    const std::string text = detail::loweredText(title);
    const std::string bare = detail::loweredText(address.substr(address.find("://") + 3));
    if (text.find(detail::loweredText(address)) != std::string::npos ||
        text.find(bare) != std::string::npos)
        return {true, "the title names the app's address"};
    if (detail::namesHost(text, host))
        return {true, "the title names the app's host " + host +
                          ", as a browser titles a page it could not load"};
    return {false, "the title names neither the app's address nor its host " + host +
                       ": another page (a first-run page, say), or a page with a title of "
                       "its own, which this test does not know"};
}

} // namespace e2e::realbrowser
