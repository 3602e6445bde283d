// The kit's bench suite: the benchmark's first figure on the machine the kit
// runs on. A whole launcher run against minimal.exe, the floor that makes the
// same system calls, in interleaved rounds; the times' minimum, median and
// maximum and the ratio of the medians go to the kit's summary. These are
// figures, not limits: the case fails only when a program did not do its
// work. The launcher, minimal.exe and noop.exe lie beside this program.
#include "bench_runs.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t rounds = 21;

std::string milliseconds(const bench::Spread& spread) {
    char text[96];
    std::snprintf(text, sizeof text, "min %.1f / median %.1f / max %.1f", spread.min * 1e3,
                  spread.median * 1e3, spread.max * 1e3);
    return text;
}

TEST(Bench, LauncherAgainstTheSameSystemCallsAlone) {
    const fs::path here = testsupport::moduleFolder();
    const fs::path launcherExe = here / L"windows-launcher.exe";
    const fs::path minimal = here / L"minimal.exe";
    const bench::Scene scene =
        bench::makeScene(fs::temp_directory_path() / L"launcher-bench", here / L"noop.exe");

    // Each side alone first: both must do the launcher's work.
    const std::vector<std::pair<fs::path, std::wstring>> sides = {
        {launcherExe, L""}, {minimal, scene.minimalArguments}};
    for (const auto& [program, arguments] : sides) {
        fs::remove_all(scene.home / L"AppData");
        for (const fs::path& shortcut : bench::shortcutPaths(scene))
            fs::remove(shortcut);
        ASSERT_TRUE(bench::timedRun(program, arguments, scene.environment, 1))
            << program << " did not end with 0 after starting Edge's stand-in";
        EXPECT_TRUE(bench::wrongShortcuts(scene).empty())
            << program << " did not write both shortcut files";
    }

    const auto times = bench::interleaved(
        {[&] { return bench::timedRun(launcherExe, L"", scene.environment, 1); },
         [&] { return bench::timedRun(minimal, scene.minimalArguments, scene.environment, 1); }},
        rounds);
    ASSERT_TRUE(times) << "the launcher or minimal.exe did not end with 0 after starting Edge's "
                          "stand-in";
    const bench::Spread launcherRun = bench::spreadOf((*times)[0]);
    const bench::Spread minimalRun = bench::spreadOf((*times)[1]);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.2f (medians, %zu rounds)",
                  launcherRun.median / minimalRun.median, rounds);
    RecordProperty("summary.bench.launcher_ms", milliseconds(launcherRun));
    RecordProperty("summary.bench.same_calls_alone_ms", milliseconds(minimalRun));
    RecordProperty("summary.bench.ratio", ratio);
    fs::remove_all(scene.root);
}

} // namespace
