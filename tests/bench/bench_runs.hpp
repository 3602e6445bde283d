// What `make bench` and the kit's bench suite share: a whole launcher run
// against minimal.c, the floor that makes the same system calls, both timed
// from CreateProcessW to their end in interleaved rounds, so that a busy
// machine slows both alike.
#pragma once

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "process_run.hpp"
#include "product.hpp"
#include "shortcut.hpp"
#include "text.hpp"

namespace bench {

namespace fs = std::filesystem;

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// Runs every side `rounds` times, each round starting at the next side, after
// one warm-up run of each, and returns each side's times in the order of
// `sides`. A side returns nullopt when its program did not do its work: the
// rounds then stop and nullopt comes back.
inline std::optional<std::vector<std::vector<double>>>
interleaved(const std::vector<std::function<std::optional<double>()>>& sides, std::size_t rounds) {
    for (const auto& side : sides)
        if (!side()) return std::nullopt;
    std::vector<std::vector<double>> times(sides.size());
    for (std::size_t round = 0; round < rounds; ++round)
        for (std::size_t step = 0; step < sides.size(); ++step) {
            const std::size_t side = (round + step) % sides.size();
            const std::optional<double> seconds = sides[side]();
            if (!seconds) return std::nullopt;
            times[side].push_back(*seconds);
        }
    return times;
}

// Starts the program and returns the seconds until it ended; whatever it
// started is waited for afterwards, outside the measured time. nullopt
// unless it ended with 0 after starting `children` processes.
inline std::optional<double> timedRun(const fs::path& program, const std::wstring& arguments,
                                      const std::vector<std::wstring>& environment,
                                      DWORD children) {
    const testsupport::JobRun run =
        testsupport::runInJob(program.wstring(), L"\"" + program.wstring() + L"\" " + arguments,
                              environment, nullptr, 60000);
    if (!run.started || !run.ended || run.exitCode != 0 || run.processes != children + 1)
        return std::nullopt;
    return run.seconds;
}

inline std::string readAll(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline std::wstring systemFolder() {
    std::wstring folder(GetSystemDirectoryW(nullptr, 0), L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size())));
    return folder;
}

// A user profile and a Program Files (x86) with Edge's first candidate (a
// copy of a do-nothing program) under `root`, and the environment that makes
// the launcher and minimal.exe use them.
struct Scene {
    fs::path root;
    fs::path home;
    std::vector<std::wstring> environment;
    std::wstring minimalArguments; // the shortcut's file name and the address
};

inline Scene makeScene(const fs::path& root, const fs::path& doNothing) {
    Scene scene{root, root / L"home", {}, {}};
    const fs::path edge = root / L"Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    fs::remove_all(root);
    fs::create_directories(edge.parent_path());
    fs::create_directories(scene.home / L"Desktop");
    fs::copy_file(doNothing, edge);
    scene.environment = {testsupport::systemRootEntry(),
                         L"ProgramFiles(x86)=" + (root / L"Program Files (x86)").wstring(),
                         L"ProgramFiles=" + (root / L"Program Files").wstring(),
                         L"USERPROFILE=" + scene.home.wstring(), L"PATH=" + systemFolder()};
    const std::u16string name(launcher::shortcutFileName);
    const std::u16string url = launcher::widen(launcher::appURL);
    scene.minimalArguments = L"\"" + std::wstring(name.begin(), name.end()) + L"\" " +
                             std::wstring(url.begin(), url.end());
    return scene;
}

// The desktop's and the Start menu's shortcut file in the scene's profile.
inline std::vector<fs::path> shortcutPaths(const Scene& scene) {
    std::vector<fs::path> paths;
    const std::u16string home = scene.home.u16string();
    for (const std::u16string& shortcut :
         {launcher::desktopShortcutPath(home), launcher::startMenuShortcutPath(home)})
        paths.emplace_back(std::wstring(shortcut.begin(), shortcut.end()));
    return paths;
}

// The shortcut files a run left in the scene's profile that are not the
// launcher's; empty when both are right.
inline std::vector<fs::path> wrongShortcuts(const Scene& scene) {
    std::vector<fs::path> wrong;
    for (const fs::path& path : shortcutPaths(scene))
        if (readAll(path) != launcher::shortcutContent()) wrong.push_back(path);
    return wrong;
}

} // namespace bench
