// The installer end to end, driven from the Windows side as a user or a
// deployment tool runs it: setup.exe and the uninstaller started with
// CreateProcessW and waited for (with everything they start) through a job
// object, the uninstall entry read from the registry, the files from the
// user's own profile. The same program runs under Wine in `make test` and
// natively on Windows from the test kit:
//   installer-e2e.exe --setup=PATH --older-setup=PATH [--older-exe=PATH]
//                     [--notices=PATH] [--gtest_... flags]
// Everything happens in the current user's profile, as a real installation
// does: when the product is installed for this user already, every case
// skips; each case removes what it installed.
#include "installer_fixture.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace installer_e2e;

// Every uninstall entry of this user, under whatever key, whose DisplayName
// is the product's: an upgrade or a repair keeps it one.
std::size_t entriesNamingTheProduct() {
    const std::wstring uninstallKey = entryKey.substr(0, entryKey.rfind(L'\\'));
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey.c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return 0;
    std::size_t named = 0;
    DWORD longestName = 0;
    if (RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, &longestName, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        longestName = 255; // the longest a key's name may be
    std::wstring name(longestName + 1, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(opened, index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring subKey(name, 0, length);
        DWORD size = 0;
        if (RegGetValueW(opened, subKey.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, nullptr,
                         &size) != ERROR_SUCCESS)
            continue;
        std::wstring shown(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(shown.size() * sizeof(wchar_t));
        if (RegGetValueW(opened, subKey.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr,
                         shown.data(), &size) == ERROR_SUCCESS &&
            std::wstring(shown.c_str()) == product)
            ++named;
    }
    RegCloseKey(opened);
    return named;
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()),
                        nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

struct SilentCase {
    const char* name;
    const wchar_t* arguments;
    DWORD processes;           // setup.exe, and the launcher and its browser when started
    std::size_t browserStarts; // records of the Edge stand-in
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.name;
}

class SilentInstall : public Installer, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentInstall, PutsFilesEntryAndShortcutsInPlaceAndStartsOnlyWhenAsked) {
    const SilentCase& c = GetParam();
    ASSERT_EQ(runSetup(setupExe, c.arguments), 0u);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    EXPECT_TRUE(wholeInstallation(version));
    // The very notices the build wrote, where it says which (under Wine).
    if (!noticesFile.empty()) {
        EXPECT_EQ(readFile(installFolder() / noticesName), readFile(noticesFile));
    }
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
    EXPECT_EQ(readFile(desktopShortcut()), e2e::shortcutBytes());
    EXPECT_EQ(readFile(startMenuShortcut()), e2e::shortcutBytes());
    EXPECT_NE(readFile(desktopShortcut()).find("URL=" + utf8(e2e::appUrl()) + "\r\n"),
              std::string::npos)
        << "the desktop shortcut does not point at " << e2e::appUrl();
    EXPECT_EQ(lastProcesses, c.processes);
    const std::vector<e2e::Record> records = e2e::recordsOf(standIn);
    ASSERT_EQ(records.size(), c.browserStarts);
    for (const e2e::Record& record : records)
        EXPECT_NE(record.field(L"commandLine").find(L" --app=" + e2e::appUrl() + L" "),
                  std::wstring::npos)
            << record.field(L"commandLine");
}

INSTANTIATE_TEST_SUITE_P(Runs, SilentInstall,
                         ::testing::Values(SilentCase{"Silent", L"/S", 1, 0},
                                           SilentCase{"SilentLaunch", L"/S /LAUNCH", 3, 1}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// What setup.exe and the uninstaller leave in TEMP.
class Install : public Installer {};

// Each run's plug-ins folder (its name begins with "ns", as each of NSIS's
// temporary files' does) goes when the run ends; the log stays.
TEST_F(Install, LeavesNoPluginsFolderInTemp) {
    std::wstring path(GetTempPathW(0, nullptr), L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    ASSERT_TRUE(length > 1 && length < path.size()) << "no TEMP";
    const fs::path temp(path.substr(0, length - 1)); // without its final backslash
    const auto nsisEntries = [&] {
        std::vector<std::wstring> names = e2e::entriesIn(temp);
        std::erase_if(names, [](const std::wstring& name) {
            return CompareStringOrdinal(name.c_str(),
                                        std::min<int>(2, static_cast<int>(name.size())), L"ns", 2,
                                        TRUE) != CSTR_EQUAL;
        });
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::wstring> before = nsisEntries();
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(nsisEntries(), before) << "after setup.exe";
    ASSERT_EQ(uninstall(), 0u);
    EXPECT_EQ(nsisEntries(), before) << "after the uninstaller";
}

// One version over another, or the same again.
class Upgrade : public Installer {};

TEST_F(Upgrade, UpgradesTheOlderVersionInPlace) {
    ASSERT_EQ(installOlder(), 0u);
    ASSERT_TRUE(wholeInstallation(olderVersion));
    EXPECT_EQ(entriesNamingTheProduct(), 1u) << "after the older version";
    const std::string olderExe = readFile(installFolder() / exeName);
    if (!olderExeFile.empty()) {
        EXPECT_EQ(olderExe, readFile(olderExeFile)) << "not the exe the older setup.exe packs";
    }
    ASSERT_EQ(install(), 0u);
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_NE(readFile(installFolder() / exeName), olderExe);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
    EXPECT_EQ(entriesNamingTheProduct(), 1u) << "after the upgrade";
}

// The same version again over an installation whose exe is gone puts it back.
TEST_F(Upgrade, RepairsAnInstallationWhoseExeIsGone) {
    ASSERT_EQ(install(), 0u);
    ASSERT_TRUE(DeleteFileW((installFolder() / exeName).c_str()));
    EXPECT_EQ(install(), 0u);
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    EXPECT_EQ(entriesNamingTheProduct(), 1u);
}

TEST_F(Upgrade, RefusesTheOlderVersionOverTheNewerWith1638AndChangesNothing) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    EXPECT_EQ(installOlder(), exitNewerInstalled);
    expectUnchanged(before, "a refused downgrade");
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_EQ(entriesNamingTheProduct(), 1u);
}

// The entry cannot be written part way through an upgrade: setup.exe must put
// the earlier installation back, its entry value by value (names, types and
// data). A deny entry on the key's own access list refuses the write; Windows
// and Wine (whose server checks a key's access list) both honour it.
TEST_F(Upgrade, RefusedTheEntryPutsTheEarlierOneBackValueByValue) {
    ASSERT_EQ(installOlder(), 0u);
    const Snapshot before = snapshot();
    ASSERT_EQ(before.entry.size(), 13u) << "the older entry's values";
    {
        const RefusedWrites refused(entryKey);
        HKEY key = nullptr;
        const LSTATUS own =
            RegOpenKeyExW(HKEY_CURRENT_USER, entryKey.c_str(), 0, KEY_SET_VALUE, &key);
        if (own == ERROR_SUCCESS) RegCloseKey(key);
        ASSERT_EQ(own, ERROR_ACCESS_DENIED)
            << "the deny entry does not refuse this test's own write";
        EXPECT_EQ(install(), exitFailed);
    }
    expectUnchanged(before, "an upgrade refused the entry");
    EXPECT_TRUE(wholeInstallation(olderVersion));
}

class Uninstall : public Installer {};

// The uninstaller in the folder starts a copy of itself and ends; the copy
// removes the files. Until the one in the folder has ended, Windows keeps
// its file: here a reader without delete sharing keeps it, standing in for
// a slow end, until the copy has removed the notices, just before it.
TEST_F(Uninstall, RemovesTheUninstallerOnceItsFileIsLetGo) {
    ASSERT_EQ(install(), 0u);
    const fs::path uninstaller = installFolder() / uninstallerName;
    Holder hold(Hold::lockingReader, uninstaller.wstring());
    Started run(uninstaller.wstring(), inQuotes(uninstaller.wstring()) + L" /S", environment());
    run.resume();
    EXPECT_TRUE(e2e::waitUntil([&] { return !pathExists(installFolder() / noticesName); }))
        << "the uninstaller did not come to its files within a minute";
    hold.release();
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_FALSE(pathExists(installFolder()))
        << "left in the install folder: " << testing::PrintToString(namesIn(installFolder()));
    EXPECT_FALSE(entryExists());
}

TEST_F(Uninstall, LeavesNothingOfOursAndKeepsTheRest) {
    ASSERT_EQ(install(), 0u);
    // Files of the user's beside ours, named like ours.
    const std::wstring other = product + L" (other)";
    const std::vector<fs::path> kept{desktopShortcut().parent_path() / (other + L".url"),
                                     startMenuPrograms() / (other + L".url"),
                                     installFolder().parent_path() / other / L"keep.txt"};
    for (const fs::path& file : kept)
        e2e::writeFile(file, "the user's");
    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(lastProcesses, 2u) << "the uninstaller's copy of itself ran in the job";
    EXPECT_FALSE(pathExists(installFolder()));
    EXPECT_FALSE(entryExists());
    EXPECT_FALSE(pathExists(desktopShortcut()));
    EXPECT_FALSE(pathExists(startMenuShortcut()));
    for (const fs::path& file : kept) {
        EXPECT_EQ(readFile(file), "the user's") << file;
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(kept.back().parent_path().c_str());
}

// Shortcuts already gone are no error, and a file of the user's keeps the
// folder (with the uninstaller, which cannot delete itself in place).
TEST_F(Uninstall, WithTheShortcutsGoneKeepsTheUsersFileInTheFolder) {
    ASSERT_EQ(install(), 0u);
    ASSERT_TRUE(DeleteFileW(desktopShortcut().c_str()));
    ASSERT_TRUE(DeleteFileW(startMenuShortcut().c_str()));
    const fs::path notes = installFolder() / L"notes.txt";
    const KeptFile gone(notes); // not there before, so gone after
    e2e::writeFile(notes, "the user's");
    EXPECT_EQ(uninstallInPlace(), 0u);
    EXPECT_EQ(namesIn(installFolder()), (std::vector<std::wstring>{L"notes.txt", uninstallerName}));
    EXPECT_EQ(readFile(notes), "the user's");
    EXPECT_FALSE(entryExists());
}

// The runs get a profile of the case's own (USERPROFILE, where setup.exe,
// the uninstaller and the launcher put the shortcut files), laid out as the
// case needs: a missing Desktop or Start menu, a hidden shortcut, or the
// shell's own Desktop elsewhere, none of which a test may do to the real
// profile.
class Shortcuts : public Installer {
protected:
    void SetUp() override {
        Installer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        profile = root / L"profile";
        e2e::createFolders(profile);
    }
    fs::path desktopFolder() const { return desktopShortcut(profile).parent_path(); }
};

struct ProfileCase {
    const char* name;
    bool desktop;   // the Desktop folder is there
    bool startMenu; // the Start menu's folders are there
};

void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << c.name;
}

class ShortcutFolders : public Shortcuts, public ::testing::WithParamInterface<ProfileCase> {};

// The Start menu's folders are made when missing; the Desktop never is.
TEST_P(ShortcutFolders, TheStartMenuIsMadeWhenMissingTheDesktopNever) {
    const ProfileCase& c = GetParam();
    if (c.desktop) e2e::createFolders(desktopFolder());
    if (c.startMenu) e2e::createFolders(startMenuPrograms(profile));
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(readFile(startMenuShortcut(profile)), e2e::shortcutBytes());
    if (c.desktop) {
        EXPECT_EQ(readFile(desktopShortcut(profile)), e2e::shortcutBytes());
    } else {
        EXPECT_FALSE(pathExists(desktopFolder())) << "setup.exe made the Desktop folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShortcutFolders,
                         ::testing::Values(ProfileCase{"NoStartMenu", true, false},
                                           ProfileCase{"NoDesktop", false, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Opened in place and emptied, not created anew: Windows refuses to create a
// hidden file over an existing one (CREATE_ALWAYS) unless asked for hidden.
TEST_F(Shortcuts, AHiddenShortcutIsRewrittenInPlaceAndStaysHidden) {
    e2e::createFolders(desktopFolder());
    e2e::writeFile(desktopShortcut(profile),
                   "old and longer than the new content, " + std::string(200, '0') + "\r\n");
    ASSERT_TRUE(SetFileAttributesW(desktopShortcut(profile).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(readFile(desktopShortcut(profile)), e2e::shortcutBytes());
    const DWORD attributes = e2e::attributesOf(desktopShortcut(profile));
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        << "the shortcut is no longer hidden";
    SetFileAttributesW(desktopShortcut(profile).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The launcher itself, in the same profile, writes the very bytes setup.exe
// wrote, in the same two places.
TEST_F(Shortcuts, AreTheOnesTheLauncherWrites) {
    e2e::createFolders(desktopFolder());
    ASSERT_EQ(install(), 0u);
    const std::string desktopBytes = readFile(desktopShortcut(profile));
    const std::string startMenuBytes = readFile(startMenuShortcut(profile));
    ASSERT_TRUE(DeleteFileW(desktopShortcut(profile).c_str()));
    ASSERT_TRUE(DeleteFileW(startMenuShortcut(profile).c_str()));
    const std::wstring exe = (installFolder() / exeName).wstring();
    Started launcher(exe, inQuotes(exe), environment());
    launcher.resume();
    EXPECT_EQ(launcher.finish(), 0u);
    EXPECT_EQ(readFile(desktopShortcut(profile)), desktopBytes);
    EXPECT_EQ(readFile(startMenuShortcut(profile)), startMenuBytes);
}

// The shell's Desktop (redirected, as OneDrive does, or here another
// profile's) is not where the shortcut went: a file of its name there is not
// ours and stays.
TEST_F(Shortcuts, AnUninstallKeepsAFileOfTheirNameOnTheShellsDesktop) {
    e2e::createFolders(desktopFolder());
    ASSERT_EQ(install(), 0u);
    ASSERT_FALSE(shellDesktop().empty()) << "the shell names no Desktop";
    const fs::path notOurs = shellDesktop() / shortcutName;
    const KeptFile kept(notOurs);
    e2e::writeFile(notOurs, "the user's");
    EXPECT_EQ(uninstall(), 0u);
    EXPECT_FALSE(pathExists(desktopShortcut(profile)));
    EXPECT_FALSE(pathExists(startMenuShortcut(profile)));
    EXPECT_EQ(readFile(notOurs), "the user's");
}

} // namespace
