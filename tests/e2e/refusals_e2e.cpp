// Refusals end to end: read-only files, folders that take no new entry and
// folders that cannot be entered, at each place where the launcher writes or
// looks. Each case first shows that the refusal is real: the test's own
// attempt fails the same way.
//
// Under Wine, which refuses only what Linux refuses, folders get Linux modes
// from /bin/chmod; Linux refuses root nothing, so these suites (named
// Refused*) run as an ordinary account, in a prefix and with files it owns
// (tests/common/run-as-user.sh), and skip when run as root. On Windows the
// folders get deny entries for the current user on their own ACLs.
#include "e2e_support.hpp"
#include "platform.hpp"
#include "win32_handle.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <memory>

namespace e2e {
namespace {

enum class Refusal {
    readOnlyFile, // the read-only attribute (under Wine, the Linux write bits)
    noNewEntry,   // mode 555: no new file or folder in it
    cannotEnter,  // mode 000: it cannot be listed or entered
    listOnly,     // mode 444: its entries cannot be reached; on Windows, where a
                  // process may still start in it, it cannot be listed either
};

// Whether this runs under Wine as root, for whom Linux refuses nothing.
bool wineAsRoot() {
    static const bool root =
        testsupport::runningUnderWine() && runLinuxProgram({"sh", "-c", "[ $(id -u) -eq 0 ]"}) == 0;
    return root;
}

const char* const needsAnOrdinaryAccount =
    "needs an ordinary account: Linux refuses root nothing, so Wine run as root refuses nothing "
    "(make test runs these suites as wine-tester)";

// One deny entry for the current user at the front of a file's or folder's
// own ACL, nothing inherited or propagated; its earlier security comes back
// when this ends. The entry is read and written through a handle opened once
// by the path's extended-length form, so that any length works, and the
// handle is kept, so that putting the ACL back needs no path through the
// folders refused meanwhile. The handle asks for no data access, so it stands
// in the way of no other opening of the entry.
class DenyEntry {
public:
    DenyEntry(const fs::path& path, DWORD rights)
        : entry_(CreateFileW(longForm(path).c_str(), READ_CONTROL | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
        EXPECT_TRUE(entry_) << path << ": error " << GetLastError();
        DWORD size = 0;
        GetKernelObjectSecurity(entry_.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
        saved_.resize(size);
        if (!entry_ || size == 0 ||
            !GetKernelObjectSecurity(entry_.get(), DACL_SECURITY_INFORMATION, saved_.data(), size,
                                     &size))
            return;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(saved_.data(), &present, &dacl, &defaulted);
        std::vector<BYTE> user = currentUserSid();
        EXPLICIT_ACCESS_W deny{};
        deny.grfAccessPermissions = rights;
        deny.grfAccessMode = DENY_ACCESS;
        deny.grfInheritance = NO_INHERITANCE;
        BuildTrusteeWithSidW(&deny.Trustee, user.data());
        PACL denying = nullptr;
        if (user.empty() || SetEntriesInAclW(1, &deny, present ? dacl : nullptr, &denying) != 0)
            return;
        SECURITY_DESCRIPTOR descriptor{};
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, denying, FALSE);
        applied_ = SetKernelObjectSecurity(entry_.get(), DACL_SECURITY_INFORMATION, &descriptor);
        LocalFree(denying);
    }
    DenyEntry(const DenyEntry&) = delete;
    DenyEntry& operator=(const DenyEntry&) = delete;
    ~DenyEntry() { restore(); }
    bool applied() const { return applied_; }
    void restore() {
        if (applied_) {
            EXPECT_TRUE(
                SetKernelObjectSecurity(entry_.get(), DACL_SECURITY_INFORMATION, saved_.data()))
                << "error " << GetLastError();
        }
        applied_ = false;
    }

private:
    launcher::Handle entry_;
    std::vector<BYTE> saved_;
    bool applied_ = false;
};

// Everything below a folder, deepest first.
void collectBelow(const fs::path& folder, std::vector<fs::path>& found) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) collectBelow(folder / name, found);
        found.push_back(folder / name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// Refuses a folder for as long as it lives, and lets it be looked at and
// removed again after. Under Wine a Linux mode (Wine ignores the read-only
// attribute on folders); on Windows deny entries: on the folder for what the
// mode takes away, and, for a folder that cannot be entered, on everything
// in it for reading, writing and running it, since Windows lets a process
// pass a folder it may not traverse on the way to what lies below.
class FolderRefusal {
public:
    FolderRefusal(fs::path folder, Refusal refusal) : folder_(std::move(folder)) {
        if (testsupport::runningUnderWine()) {
            const char* mode = refusal == Refusal::noNewEntry    ? "555"
                               : refusal == Refusal::cannotEnter ? "000"
                                                                 : "444";
            applied_ = runLinuxProgram({"chmod", mode, unixName(folder_)}) == 0;
            return;
        }
        DWORD folderRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
        if (refusal != Refusal::noNewEntry) {
            folderRights |= FILE_LIST_DIRECTORY;
            std::vector<fs::path> below;
            collectBelow(folder_, below);
            for (const fs::path& entry : below)
                entries_.push_back(std::make_unique<DenyEntry>(
                    entry, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE |
                               FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_READ_EA |
                               FILE_WRITE_EA));
        }
        if (refusal == Refusal::cannotEnter) folderRights |= FILE_TRAVERSE;
        entries_.push_back(std::make_unique<DenyEntry>(folder_, folderRights));
        applied_ = true;
        for (const auto& entry : entries_)
            applied_ = applied_ && entry->applied();
    }
    FolderRefusal(const FolderRefusal&) = delete;
    FolderRefusal& operator=(const FolderRefusal&) = delete;
    ~FolderRefusal() { restore(); }
    bool applied() const { return applied_; }
    void restore() {
        if (testsupport::runningUnderWine()) {
            if (applied_) {
                EXPECT_EQ(runLinuxProgram({"chmod", "755", unixName(folder_)}), 0);
            }
        }
        // The folder first, so that what lies in it can be reached again.
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            (*entry)->restore();
        entries_.clear();
        applied_ = false;
    }

private:
    fs::path folder_;
    std::vector<std::unique_ptr<DenyEntry>> entries_;
    bool applied_ = false;
};

// Applies a refusal to `path`; the returned object undoes a folder's.
std::unique_ptr<FolderRefusal> refuse(const fs::path& path, Refusal refusal) {
    if (refusal == Refusal::readOnlyFile) {
        EXPECT_TRUE(SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
        return nullptr;
    }
    return std::make_unique<FolderRefusal>(path, refusal);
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
    fs::path desktopFile() const { return home / L"Desktop" / shortcutName(); }
    fs::path startMenuFile() const { return startMenuLevel(home, programsLevel) / shortcutName(); }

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
    if (wineAsRoot()) GTEST_SKIP() << needsAnOrdinaryAccount;
    const ShortcutRefusal& c = GetParam();
    createFolders(home / L"Desktop");
    createFolders(startMenuLevel(home, c.existingLevels));
    const std::string before = c.filesExist ? "old content" : "<missing>";
    if (c.filesExist) {
        writeFile(desktopFile(), before);
        writeFile(startMenuFile(), before);
    }
    const fs::path refused = refusedPath(c);
    std::unique_ptr<FolderRefusal> mode = refuse(refused, c.refusal);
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
        EXPECT_TRUE(GetFileAttributesW(longForm(refused).c_str()) & FILE_ATTRIBUTE_READONLY);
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
    if (wineAsRoot()) GTEST_SKIP() << needsAnOrdinaryAccount;
    const StartRefusal& c = GetParam();
    const fs::path root = freshFolder();
    for (const std::wstring& standIn : c.standIns) {
        placeStandIn(root / standIn);
        if (c.refusal == Refusal::noNewEntry &&
            (root / standIn).parent_path() == root / c.refused) {
            // An installed program is read-only too; its record file is made
            // now, while the folder still takes one.
            writeFile((root / standIn).wstring() + L".record", "");
            ASSERT_TRUE(
                SetFileAttributesW(longForm(root / standIn).c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }
    createFolders(root / c.currentFolder);
    std::unique_ptr<FolderRefusal> mode = refuse(root / c.refused, c.refusal);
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
