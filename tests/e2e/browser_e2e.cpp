// Edge and Chrome app windows end to end: which candidate starts, with what
// command line and window request, and that exactly one process starts.
#include "e2e_support.hpp"
#include "platform.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace e2e {
namespace {

fs::path edgeUnder(const fs::path& folder) {
    return folder / L"Microsoft\\Edge\\Application\\msedge.exe";
}
fs::path chromeUnder(const fs::path& folder) {
    return folder / L"Google\\Chrome\\Application\\chrome.exe";
}

class Browsers : public LauncherTest {
protected:
    std::vector<fs::path> standIns{rundll32};

    void place(const fs::path& path) {
        placeStandIn(path);
        standIns.push_back(path);
    }

    // Runs the launcher and checks that `expected` alone started, once, as a
    // browser with `commandPath` first on its command line.
    void expectOnlyStart(const std::vector<std::wstring>& env, const fs::path& expected,
                         const std::wstring& commandPath, bool quoted = true) {
        const LauncherRun run = runLauncher(env, work);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.processes, 2u) << "exactly one process besides the launcher";
        for (const fs::path& standIn : standIns) {
            const std::vector<Record> records = recordsOf(standIn);
            if (standIn != expected) {
                EXPECT_TRUE(records.empty()) << standIn << " should not have started";
                continue;
            }
            ASSERT_EQ(records.size(), 1u) << expected << " should have started once";
            const Record& record = records[0];
            const std::wstring first = quoted ? L"\"" + commandPath + L"\"" : commandPath;
            EXPECT_EQ(record.field(L"commandLine"),
                      first + L" --app=" + appUrl() + L" --new-window");
            EXPECT_EQ(record.field(L"application"), expected.wstring());
            EXPECT_EQ(record.field(L"flags"),
                      std::to_wstring(STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW));
            EXPECT_EQ(record.field(L"showWindow"), std::to_wstring(SW_HIDE));
            expectNullStandardHandles(record);
        }
    }
};

TEST_F(Browsers, EdgeInThe32BitFolderComesFirst) {
    place(edgeUnder(programFilesX86));
    place(edgeUnder(programFiles));
    place(chromeUnder(programFiles));
    expectOnlyStart(environment(), edgeUnder(programFilesX86),
                    edgeUnder(programFilesX86).wstring());
}

TEST_F(Browsers, EdgeInThe64BitFolderComesSecond) {
    place(edgeUnder(programFiles));
    place(chromeUnder(programFiles));
    expectOnlyStart(environment(), edgeUnder(programFiles), edgeUnder(programFiles).wstring());
}

TEST_F(Browsers, ChromeInThe64BitFolderComesFirstWhenEdgeIsMissing) {
    place(chromeUnder(programFilesX86));
    place(chromeUnder(programFiles));
    expectOnlyStart(environment(), chromeUnder(programFiles), chromeUnder(programFiles).wstring());
}

TEST_F(Browsers, TheShortcutsComeFirstThenEdgeAlone) {
    place(edgeUnder(programFiles));
    place(chromeUnder(programFiles));
    const fs::path home = root / L"home";
    createFolders(home / L"Desktop");
    std::vector<std::wstring> env = environment();
    env.push_back(L"USERPROFILE=" + home.wstring());
    expectOnlyStart(env, edgeUnder(programFiles), edgeUnder(programFiles).wstring());
    EXPECT_EQ(readFile(home / L"Desktop" / shortcutName()), shortcutBytes());
    EXPECT_EQ(readFile(home / L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs" /
                       shortcutName()),
              shortcutBytes());
}

TEST_F(Browsers, AProgramFilesFolderOfExtendedLengthWorks) {
    // The candidate reaches the file system in extended-length form; below 260
    // characters Wine still starts it.
    const fs::path longFolder = folderOfLength(root, 255 - 1 - edgeUnder(L"").wstring().size());
    place(edgeUnder(longFolder));
    std::vector<std::wstring> env = environment();
    std::replace(env.begin(), env.end(), L"ProgramFiles(x86)=" + programFilesX86.wstring(),
                 L"ProgramFiles(x86)=" + longFolder.wstring() + L"\\");
    ASSERT_EQ(edgeUnder(longFolder).wstring().size(), 255u);
    expectOnlyStart(env, edgeUnder(longFolder), edgeUnder(longFolder).wstring(), false);
}

TEST_F(Browsers, AFolderNamedLikeTheBrowserIsPassedOver) {
    createFolders(edgeUnder(programFilesX86));
    place(edgeUnder(programFiles));
    expectOnlyStart(environment(), edgeUnder(programFiles), edgeUnder(programFiles).wstring());
}

// A link named like the browser that leads nowhere: a symbolic link to a
// missing file, or a junction (a folder link) to a missing folder.
class DanglingBrowser : public Browsers, public ::testing::WithParamInterface<LinkKind> {};

TEST_P(DanglingBrowser, IsPassedOver) {
    if (!makeDanglingLink(edgeUnder(programFilesX86), GetParam())) return;
    place(chromeUnder(programFilesX86));
    expectOnlyStart(environment(), chromeUnder(programFilesX86),
                    chromeUnder(programFilesX86).wstring());
}

INSTANTIATE_TEST_SUITE_P(Links, DanglingBrowser,
                         ::testing::Values(LinkKind::symbolic, LinkKind::junction),
                         [](const ::testing::TestParamInfo<LinkKind>& param) {
                             return nameOf(param.param);
                         });

TEST_F(Browsers, APathWithoutBlanksIsNotQuoted) {
    programFilesX86 = root / L"x86";
    place(edgeUnder(programFilesX86));
    expectOnlyStart(environment(), edgeUnder(programFilesX86), edgeUnder(programFilesX86).wstring(),
                    false);
}

TEST_F(Browsers, AVariableWithSlashesAndATrailingSeparatorStillGivesBackslashes) {
    place(edgeUnder(programFiles));
    std::vector<std::wstring> env = environment();
    std::wstring slashed = programFiles.wstring() + L"/";
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    env[1] = L"ProgramFiles=" + slashed;
    expectOnlyStart(env, edgeUnder(programFiles), edgeUnder(programFiles).wstring());
}

TEST_F(Browsers, WithoutExeInPathextTheFirstListedFormRuns) {
    // "msedge.exe" is a folder; ".exe" is not executable here, ".com" is.
    createFolders(edgeUnder(programFilesX86));
    const fs::path withCom = edgeUnder(programFilesX86).wstring() + L".com";
    place(withCom);
    std::vector<std::wstring> env = environment();
    env.push_back(L"PATHEXT=.COM");
    expectOnlyStart(env, withCom, edgeUnder(programFilesX86).wstring());
}

// The fixed candidates lie in the Wine prefix's own Program Files folders.
// On Windows they are the machine's, where the real browsers live.
class FixedCandidates : public Browsers {
protected:
    const fs::path fixedEdge = L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
    void SetUp() override {
        SKIP_ON_WINDOWS("the fixed candidates are the machine's own Program Files folders");
        Browsers::SetUp();
    }
    void TearDown() override {
        if (testsupport::runningUnderWine()) removeTree(L"C:\\Program Files\\Microsoft\\Edge");
    }
};

TEST_F(FixedCandidates, AreTriedWhenBothVariablesAreUnsetAndNothingIsRelative) {
    place(fixedEdge);
    // A browser below the current folder must never be found.
    place(work / L"Microsoft\\Edge\\Application\\msedge.exe");
    place(work / L"msedge.exe");
    const std::vector<std::wstring> env{L"SystemRoot=C:\\windows",
                                        L"PATH=" + rundll32.parent_path().wstring()};
    expectOnlyStart(env, fixedEdge, fixedEdge.wstring());
}

} // namespace
} // namespace e2e
