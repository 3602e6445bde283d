// Benchmarks, run under Wine by `make bench`. Both sides of each comparison
// run interleaved in one process, and medians are compared, so that a busy
// machine slows both alike.
//
// 1. A whole launcher run (shortcuts written, Edge found at its first
//    candidate and started) against minimal.c, a program without a C runtime
//    that makes the same system calls and nothing else: how close the
//    launcher is to the floor.
// 2. The same run against starting a do-nothing GUI program built with the
//    same toolchain: what the launcher adds to a bare process start.
// 3. The rundll32 lookup, in process, with a PATH of 500 folders (the match
//    in the last) against a PATH of one folder: what a long PATH costs.
#include "bench_runs.hpp"
#include "program_lookup.hpp"
#include "win32_system.hpp"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t rounds = 41;

double now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

// The medians of each side's times; exits when a side did not do its work.
std::vector<double> medians(const std::vector<std::function<std::optional<double>()>>& sides) {
    const auto times = bench::interleaved(sides, rounds);
    if (!times) {
        std::fprintf(stderr, "a program did not start, end with 0 or start what it should\n");
        std::exit(1);
    }
    std::vector<double> result;
    for (const std::vector<double>& values : *times)
        result.push_back(bench::spreadOf(values).median);
    return result;
}

std::optional<double> timedLookup(launcher::Win32System& system) {
    const double start = now();
    const std::optional<std::u16string> found = launcher::findProgram(system, u"rundll32");
    const double elapsed = now() - start;
    if (!found) return std::nullopt;
    return elapsed;
}

} // namespace

int wmain() {
    const fs::path build = testsupport::moduleFolder();
    const fs::path root = fs::temp_directory_path() / L"launcher-bench";
    const fs::path noop = build / L"noop.exe";
    const fs::path minimal = build / L"minimal.exe";
    const bench::Scene scene = bench::makeScene(root, noop);

    // 1. and 2. The whole run. The floor must do the launcher's work: both
    // shortcut files, the Start-menu folders made, and Edge started.
    const fs::path launcherExe = build / L"windows-launcher.exe";
    bench::timedRun(minimal, scene.minimalArguments, scene.environment, 1);
    for (const fs::path& wrong : bench::wrongShortcuts(scene)) {
        std::fprintf(stderr, "minimal.exe did not write %ls\n", wrong.c_str());
        return 1;
    }

    const std::vector<double> run = medians(
        {[&] { return bench::timedRun(launcherExe, L"", scene.environment, 1); },
         [&] { return bench::timedRun(minimal, scene.minimalArguments, scene.environment, 1); },
         [&] { return bench::timedRun(noop, L"", scene.environment, 0); }});
    const double launcherRun = run[0], minimalRun = run[1], noopRun = run[2];

    // 3. The lookup with 500 PATH entries against one.
    std::wstring longPath;
    for (int i = 1; i < 500; ++i) {
        const fs::path folder = root / L"path" / std::to_wstring(i);
        fs::create_directories(folder);
        longPath += folder.wstring() + L";";
    }
    const fs::path last = root / L"path" / L"500";
    fs::create_directories(last);
    fs::copy_file(noop, last / L"rundll32.exe");
    longPath += last.wstring();
    SetEnvironmentVariableW(L"PATHEXT", nullptr);
    launcher::Win32System system;
    const std::vector<double> lookup =
        medians({[&] {
                     SetEnvironmentVariableW(L"PATH", longPath.c_str());
                     return timedLookup(system);
                 },
                 [&] {
                     SetEnvironmentVariableW(L"PATH", last.c_str());
                     return timedLookup(system);
                 }});
    fs::remove_all(root);

    std::printf("Benchmarks under Wine, medians of %zu interleaved rounds each\n\n", rounds);
    std::printf("exe size: %llu bytes (%.1f KiB)\n\n",
                static_cast<unsigned long long>(fs::file_size(launcherExe)),
                static_cast<double>(fs::file_size(launcherExe)) / 1024.0);
    std::printf("1. whole launcher run / the same system calls alone: %.2f  (%.1f ms / %.1f ms)\n",
                launcherRun / minimalRun, launcherRun * 1e3, minimalRun * 1e3);
    std::printf(
        "   The floor is minimal.c: no C runtime, and only the launcher's system calls (both\n"
        "   shortcut writes, the Start-menu folder and Edge candidate queries, three null-device\n"
        "   opens, the handle list, one process start). 1.00 would mean the launcher's C++,\n"
        "   runtime start-up and larger image cost nothing; the excess is what they cost.\n\n");
    std::printf("2. whole launcher run / do-nothing GUI program: %.2f  (%.1f ms / %.1f ms)\n",
                launcherRun / noopRun, launcherRun * 1e3, noopRun * 1e3);
    std::printf(
        "   Both are timed from CreateProcessW to the process's end. The launcher's run includes\n"
        "   writing both shortcut files and starting Edge (a do-nothing stand-in) at the first\n"
        "   candidate. 1.00 would mean the launcher costs no more than a bare process start;\n"
        "   the excess is the launcher's own work, including creating one more process.\n\n");
    std::printf(
        "3. rundll32 lookup, PATH of 500 folders / PATH of 1 folder: %.1f  (%.3f ms / %.3f ms)\n",
        lookup[0] / lookup[1], lookup[0] * 1e3, lookup[1] * 1e3);
    std::printf(
        "   The lookup runs in process with the default extensions (.com .exe .bat .cmd) and\n"
        "   rundll32.exe in the last folder: 2,002 file queries (4 in the current folder, 4 in\n"
        "   each of 499 folders, then .com and .exe) against 6. A ratio at or below 334 means the\n"
        "   cost grows no faster than the number of queries; absolute times are Wine's on this\n"
        "   machine, not Windows'.\n");
    return 0;
}
