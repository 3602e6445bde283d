// The desktop and Start-menu shortcuts end to end.
#include "e2e_support.hpp"
#include "win32_handle.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

class Shortcuts : public LauncherTest {
protected:
    fs::path home = root / L"home";

    fs::path desktopFile() const { return home / L"Desktop" / shortcutName(); }
    fs::path startMenu() const {
        return home / L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
    }
    fs::path startMenuFile() const { return startMenu() / L"Programs" / shortcutName(); }

    std::vector<std::wstring> environment() const {
        std::vector<std::wstring> entries = LauncherTest::environment();
        entries.push_back(L"USERPROFILE=" + home.wstring());
        return entries;
    }

    void run() {
        const LauncherRun result = runLauncher(environment(), work);
        EXPECT_EQ(result.exitCode, 0u);
        // The browser stages ran after the shortcuts, whatever happened there.
        EXPECT_EQ(recordsOf(rundll32).size(), 1u);
    }
};

TEST_F(Shortcuts, WritesBothFilesAndCreatesTheMissingStartMenuLevels) {
    createFolders(home / L"Desktop");
    createFolders(home / L"AppData\\Roaming\\Microsoft\\Windows");
    run();
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
    EXPECT_EQ(shortcutBytes().size(), 39 + appUrl().size());
}

TEST_F(Shortcuts, WithoutADesktopFolderOnlyTheStartMenuFileIsWritten) {
    createFolders(home);
    run();
    EXPECT_FALSE(pathExists(home / L"Desktop"));
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

TEST_F(Shortcuts, ExistingFilesLongerOrShorterEndUpExact) {
    writeFile(desktopFile(), std::string(4096, 'x'));
    writeFile(startMenuFile(), "[I");
    run();
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

// A hidden or system file is rewritten in place and keeps its attributes.
// Windows refuses to create such a file anew over the old one unless the
// same attributes are asked for, so a launcher that did would leave it as it
// was there; under Wine it would lose them.
class ShortcutAttributes : public Shortcuts, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ShortcutAttributes, AreKeptAsTheFilesAreRewritten) {
    const DWORD kept = GetParam();
    for (const fs::path& file : {desktopFile(), startMenuFile()}) {
        writeFile(file, std::string(300, 'x'));
        ASSERT_TRUE(SetFileAttributesW(longForm(file).c_str(), kept));
    }
    run();
    for (const fs::path& file : {desktopFile(), startMenuFile()}) {
        EXPECT_EQ(readFile(file), shortcutBytes()) << file;
        EXPECT_EQ(attributesOf(file) &
                      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
                  kept)
            << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, ShortcutAttributes,
                         ::testing::Values(FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                         [](const ::testing::TestParamInfo<DWORD>& param) {
                             std::string name;
                             if (param.param & FILE_ATTRIBUTE_HIDDEN) name += "hidden";
                             if (param.param & FILE_ATTRIBUTE_SYSTEM)
                                 name += name.empty() ? "system" : "_and_system";
                             return name;
                         });

TEST_F(Shortcuts, AFolderNamedLikeTheShortcutStaysAFolder) {
    createFolders(desktopFile());
    run();
    EXPECT_TRUE(isFolder(desktopFile()));
    EXPECT_TRUE(entriesIn(desktopFile()).empty());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

TEST_F(Shortcuts, AFileNamedProgramsIsLeftAlone) {
    createFolders(home / L"Desktop");
    writeFile(startMenu() / L"Programs", "not a folder");
    run();
    EXPECT_EQ(readFile(startMenu() / L"Programs"), "not a folder");
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(entriesIn(startMenu()), std::vector<std::wstring>{L"Programs"});
}

TEST_F(Shortcuts, WithoutAHomeFolderNothingIsWritten) {
    for (const wchar_t* profile : {L"", L"unset"}) {
        std::vector<std::wstring> env = environment();
        env.back() = L"USERPROFILE=";
        if (std::wstring(profile) == L"unset") env.pop_back();
        const LauncherRun result = runLauncher(env, work);
        EXPECT_EQ(result.exitCode, 0u);
        // Nothing relative to the current folder either.
        EXPECT_TRUE(entriesIn(work).empty()) << "USERPROFILE " << fs::path(profile);
        EXPECT_FALSE(pathExists(home));
    }
    EXPECT_EQ(recordsOf(rundll32).size(), 2u);
}

TEST_F(Shortcuts, AUnicodeHomeFolderWorks) {
    home = root / L"Zo\u00eb \u00c5str\u00f6m \u65e5\u672c \U0001F600";
    createFolders(home / L"Desktop");
    run();
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

TEST_F(Shortcuts, AHomePathOfSeveralHundredCharactersWorks) {
    for (int level = 0; level < 6; ++level)
        home /= std::wstring(60, static_cast<wchar_t>(L'a' + level));
    ASSERT_GT(startMenuFile().wstring().size(), 400u);
    createFolders(home / L"Desktop");
    run();
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

TEST_F(Shortcuts, AHomeFolderThatIsNotAbsoluteIsTakenAsTheSystemTakesIt) {
    // The current folder is on a drive (C: under Wine), so a bare "C:" is
    // that folder, and a rooted path without a drive is on that drive too.
    const std::wstring drive = work.wstring().substr(0, 2);
    ASSERT_EQ(work.wstring().substr(1, 2), L":\\");
    const std::wstring rooted = (root / L"rooted").wstring().substr(2);
    const std::pair<std::wstring, fs::path> cases[] = {
        {L"ann", work / L"ann"},           {L".\\ann\\..\\bob", work / L"bob"}, {drive, work},
        {drive + L"carl", work / L"carl"}, {rooted, root / L"rooted"},
    };
    for (const auto& [profile, base] : cases) {
        createFolders(base / L"Desktop");
        std::vector<std::wstring> env = LauncherTest::environment();
        env.push_back(L"USERPROFILE=" + profile);
        EXPECT_EQ(runLauncher(env, work).exitCode, 0u);
        EXPECT_EQ(readFile(base / L"Desktop" / shortcutName()), shortcutBytes()) << profile;
        EXPECT_EQ(readFile(base / L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs" /
                           shortcutName()),
                  shortcutBytes())
            << profile;
    }
    EXPECT_EQ(recordsOf(rundll32).size(), std::size(cases));
}

TEST_F(Shortcuts, ADoubledSeparatorInADevicePrefixFoldsLikeAnyOther) {
    // "\\?\\C:\x" is the device path "\\?\C:\x", whose volume is C:; kept as
    // written, the prefix would swallow the drive and no file could be made.
    createFolders(home / L"Desktop");
    std::vector<std::wstring> env = environment(); // the home folder comes last
    env.back() = L"USERPROFILE=\\\\?\\\\" + home.wstring();
    EXPECT_EQ(runLauncher(env, work).exitCode, 0u);
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
}

TEST_F(Shortcuts, SeveralLaunchersAtOnceLeaveBothFilesExact) {
    createFolders(home / L"Desktop");
    writeFile(desktopFile(), std::string(2000, 'x'));
    // Each thread starts a launcher and waits for it; the results are checked
    // here, on the test's own thread.
    struct Start {
        std::vector<std::wstring> environment;
        fs::path work;
        LauncherRun result;
    };
    constexpr int launchers = 6;
    std::vector<Start> starts(launchers, Start{environment(), work, {}});
    const auto runOne = [](void* data) -> DWORD {
        Start& start = *static_cast<Start*>(data);
        start.result = runLauncher(start.environment, start.work);
        return 0;
    };
    std::vector<launcher::Handle> threads;
    for (Start& start : starts) {
        threads.emplace_back(CreateThread(nullptr, 0, runOne, &start, 0, nullptr));
        EXPECT_TRUE(threads.back()) << "no thread: error " << GetLastError();
    }
    // Each run has its own time limits, the launcher's and then its
    // children's, so each thread ends.
    for (const launcher::Handle& thread : threads)
        if (thread) WaitForSingleObject(thread.get(), INFINITE);
    for (const Start& start : starts) {
        EXPECT_EQ(start.result.exitCode, 0u);
        EXPECT_EQ(start.result.processes, 2u);
    }
    EXPECT_EQ(readFile(desktopFile()), shortcutBytes());
    EXPECT_EQ(readFile(startMenuFile()), shortcutBytes());
    EXPECT_EQ(recordsOf(rundll32).size(), std::size_t{launchers});
}

} // namespace
} // namespace e2e
