// The installer end to end, driven from the Windows side as a user or a
// deployment tool runs it: setup.exe and the uninstaller started with
// CreateProcessW and waited for (with everything they start) through a job
// object, the uninstall entry read from the registry, the files from the
// user's own profile. The same program runs under Wine in `make test` and
// natively on Windows from the test kit:
//   installer-e2e.exe --setup=PATH --older-setup=PATH [--gtest_... flags]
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
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
    EXPECT_EQ(readFile(desktopShortcut()), e2e::shortcutBytes());
    EXPECT_EQ(readFile(startMenuShortcut()), e2e::shortcutBytes());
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

TEST_F(Installer, UpgradesTheOlderVersionInPlace) {
    ASSERT_EQ(installOlder(), 0u);
    ASSERT_TRUE(wholeInstallation(olderVersion));
    const std::string olderExe = readFile(installFolder() / exeName);
    ASSERT_EQ(install(), 0u);
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_NE(readFile(installFolder() / exeName), olderExe);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
}

TEST_F(Installer, RefusesTheOlderVersionOverTheNewerWith1638AndChangesNothing) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    EXPECT_EQ(installOlder(), exitNewerInstalled);
    expectUnchanged(before, "a refused downgrade");
    EXPECT_TRUE(wholeInstallation(version));
}

TEST_F(Installer, UninstallLeavesNothingOfOursAndKeepsTheRest) {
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

// The entry cannot be written part way through an upgrade: setup.exe must put
// the earlier installation back, its entry value by value (names, types and
// data). A deny entry on the key's own access list refuses the write; Windows
// and Wine (whose server checks a key's access list) both honour it.
TEST_F(Installer, AnUpgradeRefusedTheEntryPutsTheEarlierOneBackValueByValue) {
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

} // namespace
