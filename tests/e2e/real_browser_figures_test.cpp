// The real-browser suite's figures, natively: how a series of timed starts
// reads, what the launcher adds against direct starts, the verdict on it, and
// whether a window counted showed the app's page.
#include "real_browser_figures.hpp"

#include <gtest/gtest.h>

namespace e2e::realbrowser {
namespace {

TEST(RealBrowserFigures, ASeriesReadsAsItsMinimumMedianAndMaximum) {
    const struct {
        std::vector<double> values;
        const char* reads;
    } cases[] = {
        {{7}, "min 7 / median 7 / max 7"},
        {{30, 10, 20}, "min 10 / median 20 / max 30"},
        {{40, 10, 30, 20}, "min 10 / median 25 / max 40"},
        {{412.4, 470.2, 430.6}, "min 412 / median 431 / max 470"},
    };
    for (const auto& series : cases)
        EXPECT_EQ(describe(spreadOf(series.values)), series.reads);
}

// A warm start's direct starts lie within a few milliseconds of each other:
// the launcher's own cost, measured in the same run, widens the bound.
TEST(RealBrowserFigures, TheLauncherMayAddItsOwnCostPlusTheSpreadOfTheDirectStarts) {
    const struct {
        std::vector<double> launcher, direct;
        std::optional<double> cost;
        double added, noise;
        bool judged, within;
        const char* bound;
    } cases[] = {
        // cold: the noise is wide
        {{120, 110, 130},
         {100, 140, 105},
         30,
         15,
         40,
         true,
         true,
         "70: the launcher's own cost of 30 (the bench suite's median) plus the noise of 40"},
        {{170, 180, 175}, {100, 140, 105}, 30, 70, 40, true, true, nullptr},
        {{171, 181, 176}, {100, 140, 105}, 30, 71, 40, true, false, nullptr},
        // warm: direct starts within 3 ms, the launcher adds its own start
        {{38, 40, 42},
         {10, 12, 13},
         30,
         28,
         3,
         true,
         true,
         "33: the launcher's own cost of 30 (the bench suite's median) plus the noise of 3"},
        {{45, 46, 47}, {10, 12, 13}, 30, 34, 3, true, false, nullptr},
        {{90, 95, 100}, {100, 140, 105}, 0, -10, 40, true, true, nullptr},
        // no cost measured: figures only
        {{500, 500, 500},
         {10, 12, 13},
         std::nullopt,
         488,
         3,
         false,
         true,
         "none: the launcher's own cost was not measured in this run (the kit's bench suite "
         "measures it)"},
    };
    for (const auto& c : cases) {
        const Comparison comparison = compare(c.launcher, c.direct);
        EXPECT_EQ(comparison.addedMs, c.added);
        EXPECT_EQ(comparison.noiseMs, c.noise);
        const Verdict verdict = judge(comparison, c.cost);
        EXPECT_EQ(verdict.judged, c.judged) << c.added;
        EXPECT_EQ(verdict.within, c.within) << c.added;
        if (c.bound) {
            EXPECT_EQ(verdict.bound, c.bound);
        }
    }
}

TEST(RealBrowserFigures, TheLauncherCostIsAPlainNumberOfMilliseconds) {
    const struct {
        const char* text;
        std::optional<double> cost;
    } cases[] = {
        {"420.0", 420.0},
        {"42", 42.0},
        {"0.5", 0.5},
        {"", std::nullopt},
        {"-3", std::nullopt},
        {"1.2.3", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"12 ms", std::nullopt},
        {"nan", std::nullopt},
        {"12345678901234567", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcherCostFrom(c.text), c.cost) << c.text;
    }
}

TEST(RealBrowserFigures, TheHostOfAnAddress) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://zorvant.example.com/run-1-xx", "zorvant.example.com"},
        {"https://zorvant.example.com", "zorvant.example.com"},
        {"https://zorvant.example.com?from=app", "zorvant.example.com"},
        {"https://zorvant.example.com#top", "zorvant.example.com"},
        {"https://zorvant.example.com:8443/app", "zorvant.example.com"},
        {"https://user:secret@zorvant.example.com/app", "zorvant.example.com"},
        {"zorvant.example.com/app", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostOf(c.address), c.host) << c.address;
    }
}

// The title a window counted showed, against the run's address: a page the
// browser could not load is titled by its host (or its address), anything
// else is another page.
TEST(RealBrowserFigures, AWindowShowsTheAppsPageWhenItsTitleNamesTheAddressOrTheHost) {
    const std::string address = "https://zorvant.example.com/run-4d2-17-1-xxxx";
    const struct {
        const char* title;
        const char* address;
        bool appPage;
        const char* because; // the start of the reason
    } cases[] = {
        {"zorvant.example.com", nullptr, true, "the title names the app's host"},
        {"ZORVANT.Example.com", nullptr, true, "the title names the app's host"},
        {"zorvant.example.com - Microsoft Edge", nullptr, true, "the title names the app's host"},
        {"Can't reach zorvant.example.com.", nullptr, true, "the title names the app's host"},
        {"zorvant.example.com/run-4d2-17-1-xxxx", nullptr, true,
         "the title names the app's address"},
        {"https://zorvant.example.com/run-4d2-17-1-xxxx", nullptr, true,
         "the title names the app's address"},
        // Another page, or a host that only contains the app's
        {"Welcome to Microsoft Edge", nullptr, false, "the title names neither"},
        {"New tab", nullptr, false, "the title names neither"},
        {"xzorvant.example.com", nullptr, false, "the title names neither"},
        {"zorvant.example.com.other.net", nullptr, false, "the title names neither"},
        {"zorvant.example", nullptr, false, "the title names neither"},
        {"", nullptr, false, "the window has no title"},
        {"zorvant.example.com", "no address at all", false, "the address has no host"},
    };
    for (const auto& c : cases) {
        const PageJudgement judged = judgePage(c.title, c.address ? c.address : address);
        EXPECT_EQ(judged.appPage, c.appPage) << c.title;
        EXPECT_EQ(judged.because.rfind(c.because, 0), 0u) << c.title << ": " << judged.because;
    }
}

} // namespace
} // namespace e2e::realbrowser
