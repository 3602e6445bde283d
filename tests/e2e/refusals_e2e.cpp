// Refusals end to end: read-only files, folders that take no new entry and
// folders that cannot be entered, at each place where the launcher writes or
// looks. Wine refuses only what Linux refuses, and Linux refuses root nothing,
// so these suites (named Refused*) run as an ordinary account, in a prefix and
// with files it owns (tests/common/run-as-user.sh). Each case first shows
// that the refusal is real: the test's own attempt fails the same way.
#include "e2e_support.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace e2e {
namespace {

enum class Refusal {
    readOnlyFile, // the read-only attribute, which Wine keeps as the Linux write bits
    noNewEntry,   // a folder of mode 555
    cannotEnter,  // a folder of mode 000
    listOnly,     // a folder of mode 444: its names can be read, but it cannot be entered
};

// Gives a folder a Linux mode (Wine ignores the read-only attribute on
// folders) for as long as it lives, and mode 755 back after, so that the
// folder can be looked at and removed.
class FolderMode {
public:
    FolderMode(fs::path folder, const char* mode) : folder_(std::move(folder)) {
        applied_ = runLinuxProgram({"chmod", mode, unixName(folder_)}) == 0;
    }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;
    ~FolderMode() { restore(); }
    bool applied() const { return applied_; }
    void restore() {
        if (applied_) {
            EXPECT_EQ(runLinuxProgram({"chmod", "755", unixName(folder_)}), 0);
        }
        applied_ = false;
    }

private:
    fs::path folder_;
    bool applied_ = false;
};

// Applies a refusal to `path`; the returned object undoes a folder's.
std::unique_ptr<FolderMode> refuse(const fs::path& path, Refusal refusal) {
    switch (refusal) {
    case Refusal::readOnlyFile:
        EXPECT_TRUE(SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
        return nullptr;
    case Refusal::noNewEntry:
        return std::make_unique<FolderMode>(path, "555");
    case Refusal::cannotEnter:
        return std::make_unique<FolderMode>(path, "000");
    case Refusal::listOnly:
        return std::make_unique<FolderMode>(path, "444");
    }
    return nullptr;
}

// The test's own attempts, which must fail as the launcher's will.
::testing::AssertionResult refusesWriting(const fs::path& file) {
    const HANDLE handle =
        CreateFileW(longForm(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return ::testing::AssertionFailure() << file << " opens for writing";
    }
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return ::testing::AssertionFailure() << file << ": error " << GetLastError();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult refusesNewEntries(const fs::path& folder) {
    const std::wstring probe = longForm(folder / L"probe");
    if (CreateDirectoryW(probe.c_str(), nullptr)) {
        RemoveDirectoryW(probe.c_str());
        return ::testing::AssertionFailure() << folder << " takes a new folder";
    }
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        DeleteFileW(probe.c_str());
        return ::testing::AssertionFailure() << folder << " takes a new file";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult refusesEntering(const fs::path& folder) {
    const DWORD attributes = GetFileAttributesW(longForm(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ::testing::AssertionFailure() << folder << " is no folder";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return ::testing::AssertionFailure() << folder << " can be listed";
    }
    return refusesNewEntries(folder);
}

::testing::AssertionResult isRefused(const fs::path& path, Refusal refusal) {
    switch (refusal) {
    case Refusal::readOnlyFile:
        return refusesWriting(path);
    case Refusal::noNewEntry:
        return refusesNewEntries(path);
    case Refusal::cannotEnter:
        return refusesEntering(path);
    case Refusal::listOnly:
        return refusesEntering(path);
    }
    return ::testing::AssertionFailure();
}

const std::wstring startMenuLevels[] = {L"AppData", L"Roaming",    L"Microsoft",
                                        L"Windows", L"Start Menu", L"Programs"};

// The Start-menu folder `levels` deep below home (0: home itself).
fs::path startMenuLevel(const fs::path& home, std::size_t levels) {
    fs::path folder = home;
    for (std::size_t level = 0; level < levels; ++level)
        folder /= startMenuLevels[level];
    return folder;
}

constexpr std::size_t programsLevel = 6;

// Where a shortcut case refuses: the desktop file, the Start-menu file, the
// Desktop folder, or a level of the Start-menu folders. The Start-menu levels
// exist down to `existingLevels`.
enum class Place { desktopFile, startMenuFile, desktopFolder, startMenuLevel };

struct ShortcutRefusal {
    std::string name;
    Place place;
    Refusal refusal;
    std::size_t existingLevels; // the refused level, for Place::startMenuLevel
    bool filesExist;            // both shortcut files are there before the run
    bool desktopWritten;
    bool startMenuWritten;
};

void PrintTo(const ShortcutRefusal& c, std::ostream* out) {
    *out << c.name;
}

class RefusedShortcuts : public LauncherTest,
                         public ::testing::WithParamInterface<ShortcutRefusal> {
protected:
    fs::path home = root / L"home";
    fs::path desktopFile() const { return home / L"Desktop\\Zorvant.url"; }
    fs::path startMenuFile() const { return startMenuLevel(home, programsLevel) / L"Zorvant.url"; }

    fs::path refusedPath(const ShortcutRefusal& c) const {
        switch (c.place) {
        case Place::desktopFile:
            return desktopFile();
        case Place::startMenuFile:
            return startMenuFile();
        case Place::desktopFolder:
            return home / L"Desktop";
        case Place::startMenuLevel:
            break;
        }
        return startMenuLevel(home, c.existingLevels);
    }
};

std::string contentOf(const fs::path& file) {
    return pathExists(file) ? readFile(file) : "<missing>";
}

TEST_P(RefusedShortcuts, TheRefusedPlaceIsLeftAsItIsAndTheRunGoesOn) {
    const ShortcutRefusal& c = GetParam();
    createFolders(home / L"Desktop");
    createFolders(startMenuLevel(home, c.existingLevels));
    const std::string before = c.filesExist ? "old content" : "<missing>";
    if (c.filesExist) {
        writeFile(desktopFile(), before);
        writeFile(startMenuFile(), before);
    }
    const fs::path refused = refusedPath(c);
    std::unique_ptr<FolderMode> mode = refuse(refused, c.refusal);
    ASSERT_TRUE(!mode || mode->applied());
    ASSERT_TRUE(isRefused(refused, c.refusal));

    std::vector<std::wstring> env = environment();
    env.push_back(L"USERPROFILE=" + home.wstring());
    const LauncherRun run = runLauncher(env, work);
    EXPECT_EQ(run.exitCode, 0u);
    // The browser stages ran after the shortcuts, and started the one program.
    EXPECT_EQ(run.processes, 2u);
    EXPECT_EQ(recordsOf(rundll32).size(), 1u);

    // Still refused after the run; then opened up again to look inside.
    EXPECT_TRUE(isRefused(refused, c.refusal));
    if (mode) mode->restore();
    EXPECT_EQ(contentOf(desktopFile()), c.desktopWritten ? shortcutBytes() : before);
    EXPECT_EQ(contentOf(startMenuFile()), c.startMenuWritten ? shortcutBytes() : before);
    if (c.place == Place::startMenuLevel && c.existingLevels < programsLevel) {
        // No level below the refused one was made.
        EXPECT_FALSE(pathExists(refused / startMenuLevels[c.existingLevels]));
    }
    if (c.refusal == Refusal::readOnlyFile) {
        EXPECT_TRUE(GetFileAttributesW(refused.c_str()) & FILE_ATTRIBUTE_READONLY);
    }
}

std::vector<ShortcutRefusal> shortcutRefusals() {
    std::vector<ShortcutRefusal> cases{
        {"desktop_file_read_only", Place::desktopFile, Refusal::readOnlyFile, programsLevel, true,
         false, true},
        {"start_menu_file_read_only", Place::startMenuFile, Refusal::readOnlyFile, programsLevel,
         true, true, false},
        {"desktop_folder_takes_no_new_file", Place::desktopFolder, Refusal::noNewEntry, 0, false,
         false, true},
        {"desktop_folder_cannot_be_entered", Place::desktopFolder, Refusal::cannotEnter, 0, false,
         false, true},
        // A folder that takes no new entry still lets a file in it be
        // rewritten in place: the file is never deleted or made anew.
        {"desktop_folder_takes_no_new_file_but_its_file_is_rewritten", Place::desktopFolder,
         Refusal::noNewEntry, programsLevel, true, true, true},
        {"programs_folder_takes_no_new_file_but_its_file_is_rewritten", Place::startMenuLevel,
         Refusal::noNewEntry, programsLevel, true, true, true},
    };
    // Each level of the Start-menu folders, as the deepest that exists: the
    // levels below it cannot be made, and the desktop file is written anyway
    // unless the home folder itself cannot be entered.
    const char* const names[] = {"home",    "appdata",    "roaming", "microsoft",
                                 "windows", "start_menu", "programs"};
    for (std::size_t level = 0; level <= programsLevel; ++level) {
        cases.push_back({std::string(names[level]) + "_takes_no_new_entry", Place::startMenuLevel,
                         Refusal::noNewEntry, level, false, true, false});
        cases.push_back({std::string(names[level]) + "_cannot_be_entered", Place::startMenuLevel,
                         Refusal::cannotEnter, level, false, level != 0, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Places, RefusedShortcuts, ::testing::ValuesIn(shortcutRefusals()),
                         [](const ::testing::TestParamInfo<ShortcutRefusal>& param) {
                             return param.param.name;
                         });

// The places where the launcher looks for a program to start: the current
// folder and PATH entries for rundll32, the program folders for a browser. A
// folder that cannot be entered reads as missing and the search goes on; one
// that takes no new entry (as installed programs' folders are) is read as
// usual.
struct StartRefusal {
    const char* name;
    std::vector<std::wstring> standIns; // below the test folder
    std::wstring refused;               // the folder refused, below the test folder
    Refusal refusal;
    std::wstring currentFolder;
    std::wstring path; // "{root}" stands for the test folder
    std::wstring started;
};

void PrintTo(const StartRefusal& c, std::ostream* out) {
    *out << c.name;
}

class RefusedStarts : public ::testing::TestWithParam<StartRefusal> {};

TEST_P(RefusedStarts, TheSearchGoesOnPastAFolderThatCannotBeEntered) {
    const StartRefusal& c = GetParam();
    const fs::path root = freshFolder();
    for (const std::wstring& standIn : c.standIns) {
        placeStandIn(root / standIn);
        if (c.refusal == Refusal::noNewEntry &&
            (root / standIn).parent_path() == root / c.refused) {
            // An installed program is read-only too; its record file is made
            // now, while the folder still takes one.
            writeFile((root / standIn).wstring() + L".record", "");
            ASSERT_TRUE(SetFileAttributesW((root / standIn).c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }
    createFolders(root / c.currentFolder);
    std::unique_ptr<FolderMode> mode = refuse(root / c.refused, c.refusal);
    ASSERT_TRUE(mode && mode->applied());
    ASSERT_TRUE(isRefused(root / c.refused, c.refusal));

    const std::wstring path = withRoot(c.path, root);
    const LauncherRun run =
        runLauncher(baseEnvironment(root / L"Program Files", root / L"Program Files (x86)", path),
                    root / c.currentFolder);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.processes, 2u);
    EXPECT_TRUE(isRefused(root / c.refused, c.refusal));
    mode->restore();

    for (const std::wstring& standIn : c.standIns) {
        const std::vector<Record> records = recordsOf(root / standIn);
        if (standIn != c.started) {
            EXPECT_TRUE(records.empty()) << fs::path(standIn) << " should not have started";
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << fs::path(standIn) << " should have started once";
        EXPECT_EQ(records[0].field(L"application"), (root / standIn).wstring());
        // The launcher ran in the folder it was given, refused or not.
        EXPECT_EQ(records[0].field(L"currentFolder"), (root / c.currentFolder).wstring());
    }
}

const std::wstring edgeX86 = L"Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring edge = L"Program Files\\Microsoft\\Edge\\Application\\msedge.exe";

const StartRefusal startRefusals[] = {
    {"path_entry_cannot_be_entered",
     {L"locked\\rundll32.com", L"bin\\rundll32.exe"},
     L"locked",
     Refusal::cannotEnter,
     L"work",
     L"{root}\\locked;{root}\\bin",
     L"bin\\rundll32.exe"},
    {"relative_path_entry_cannot_be_entered",
     {L"work\\locked\\rundll32.com", L"bin\\rundll32.exe"},
     L"work\\locked",
     Refusal::cannotEnter,
     L"work",
     L"locked;{root}\\bin",
     L"bin\\rundll32.exe"},
    {"current_folder_cannot_be_entered",
     {L"work\\rundll32.com", L"bin\\rundll32.exe"},
     L"work",
     Refusal::listOnly,
     L"work",
     L"{root}\\bin",
     L"bin\\rundll32.exe"},
    {"path_entry_takes_no_new_entry",
     {L"bin\\rundll32.exe"},
     L"bin",
     Refusal::noNewEntry,
     L"work",
     L"{root}\\bin",
     L"bin\\rundll32.exe"},
    {"browser_folder_cannot_be_entered",
     {edgeX86, edge, L"bin\\rundll32.exe"},
     L"Program Files (x86)\\Microsoft",
     Refusal::cannotEnter,
     L"work",
     L"{root}\\bin",
     edge},
    {"browser_folder_takes_no_new_entry",
     {edgeX86, edge, L"bin\\rundll32.exe"},
     L"Program Files (x86)\\Microsoft\\Edge\\Application",
     Refusal::noNewEntry,
     L"work",
     L"{root}\\bin",
     edgeX86},
};

INSTANTIATE_TEST_SUITE_P(Places, RefusedStarts, ::testing::ValuesIn(startRefusals),
                         [](const ::testing::TestParamInfo<StartRefusal>& param) {
                             return param.param.name;
                         });

} // namespace
} // namespace e2e
