// Benchmarks, run under Wine by `make bench`. Both sides of each comparison
// run interleaved in one process, and medians are compared, so that a busy
// machine slows both alike.
//
// 1. A whole launcher run (shortcuts written, Edge found at its first
//    candidate and started) against starting a do-nothing GUI program built
//    with the same toolchain: what the launcher adds to a bare process start.
// 2. The rundll32 lookup, in process, with a PATH of 500 folders (the match
//    in the last) against a PATH of one folder: what a long PATH costs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process_run.hpp"
#include "program_lookup.hpp"
#include "win32_system.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int rounds = 41;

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts the program and returns the seconds until it ended; whatever it
// started is waited for afterwards, outside the measured time.
double timedRun(const fs::path& program, const std::vector<std::wstring>& environment) {
    const testsupport::JobRun run = testsupport::runInJob(
        program.wstring(), L"\"" + program.wstring() + L"\"", environment, nullptr, 60000);
    if (!run.started || !run.ended) {
        std::fprintf(stderr, "%ls did not start or did not end\n", program.c_str());
        std::exit(1);
    }
    return run.seconds;
}

struct Comparison {
    double measured;
    double reference;
};

// Runs both sides `rounds` times, alternating which goes first.
Comparison interleaved(const std::function<double()>& measured,
                       const std::function<double()>& reference) {
    measured(); // warm up caches on both sides
    reference();
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            a.push_back(measured());
            b.push_back(reference());
        } else {
            b.push_back(reference());
            a.push_back(measured());
        }
    }
    return {median(a), median(b)};
}

double timedLookup(launcher::Win32System& system) {
    const double start = now();
    const std::optional<std::u16string> found = launcher::findProgram(system, u"rundll32");
    const double elapsed = now() - start;
    if (!found) {
        std::fprintf(stderr, "the lookup found nothing\n");
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int wmain() {
    const fs::path build = testsupport::moduleFolder();
    const fs::path root = fs::temp_directory_path() / L"launcher-bench";
    fs::remove_all(root);
    const fs::path noop = build / L"noop.exe";
    const fs::path edge = root / L"Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    const fs::path home = root / L"home";
    fs::create_directories(edge.parent_path());
    fs::create_directories(home / L"Desktop");
    fs::copy_file(noop, edge);

    // 1. The whole run.
    const std::vector<std::wstring> environment{
        L"SystemRoot=C:\\windows",
        L"ProgramFiles(x86)=" + (root / L"Program Files (x86)").wstring(),
        L"ProgramFiles=" + (root / L"Program Files").wstring(), L"USERPROFILE=" + home.wstring(),
        L"PATH=C:\\windows\\system32"};
    const fs::path launcherExe = build / L"windows-launcher.exe";
    const Comparison run = interleaved([&] { return timedRun(launcherExe, environment); },
                                       [&] { return timedRun(noop, environment); });

    // 2. The lookup with 500 PATH entries against one.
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
    const Comparison lookup = interleaved(
        [&] {
            SetEnvironmentVariableW(L"PATH", longPath.c_str());
            return timedLookup(system);
        },
        [&] {
            SetEnvironmentVariableW(L"PATH", last.c_str());
            return timedLookup(system);
        });
    fs::remove_all(root);

    std::printf("Benchmarks under Wine, medians of %d interleaved rounds each\n\n", rounds);
    std::printf("exe size: %llu bytes (%.1f KiB)\n\n",
                static_cast<unsigned long long>(fs::file_size(launcherExe)),
                static_cast<double>(fs::file_size(launcherExe)) / 1024.0);
    std::printf("1. whole launcher run / do-nothing GUI program: %.2f  (%.1f ms / %.1f ms)\n",
                run.measured / run.reference, run.measured * 1e3, run.reference * 1e3);
    std::printf(
        "   Both are timed from CreateProcessW to the process's end. The launcher's run includes\n"
        "   writing both shortcut files and starting Edge (a do-nothing stand-in) at the first\n"
        "   candidate. 1.00 would mean the launcher costs no more than a bare process start;\n"
        "   the excess is the launcher's own work, including creating one more process.\n\n");
    std::printf(
        "2. rundll32 lookup, PATH of 500 folders / PATH of 1 folder: %.1f  (%.3f ms / %.3f ms)\n",
        lookup.measured / lookup.reference, lookup.measured * 1e3, lookup.reference * 1e3);
    std::printf(
        "   The lookup runs in process with the default extensions (.com .exe .bat .cmd) and\n"
        "   rundll32.exe in the last folder: 2,002 file queries (4 in the current folder, 4 in\n"
        "   each of 499 folders, then .com and .exe) against 6. A ratio at or below 334 means the\n"
        "   cost grows no faster than the number of queries; absolute times are Wine's on this\n"
        "   machine, not Windows'.\n");
    return 0;
}
