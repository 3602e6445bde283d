#include "browser.hpp"
#include "fake_system.hpp"
#include "product.hpp"
#include "stages.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Strings = std::vector<std::u16string>;

const std::u16string fixedEdge86 =
    u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::u16string fixedEdge64 = u"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::u16string fixedChrome64 = u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::u16string fixedChrome86 =
    u"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe";

TEST(Candidates, FollowTheirOrdersAndSkipUnsetVariables) {
    EXPECT_EQ(
        edgeCandidates(u"D:\\x86", u"D:\\x64"),
        (Strings{u"D:\\x86\\Microsoft\\Edge\\Application\\msedge.exe",
                 u"D:\\x64\\Microsoft\\Edge\\Application\\msedge.exe", fixedEdge86, fixedEdge64}));
    EXPECT_EQ(chromeCandidates(u"D:\\x64", u"D:\\x86"),
              (Strings{u"D:\\x64\\Google\\Chrome\\Application\\chrome.exe",
                       u"D:\\x86\\Google\\Chrome\\Application\\chrome.exe", fixedChrome64,
                       fixedChrome86}));
    EXPECT_EQ(edgeCandidates(u"", u""), (Strings{u"", u"", fixedEdge86, fixedEdge64}));
    EXPECT_EQ(chromeCandidates(u"", u"D:\\x86"),
              (Strings{u"", u"D:\\x86\\Google\\Chrome\\Application\\chrome.exe", fixedChrome64,
                       fixedChrome86}));
    // Trailing separators and forward slashes still give single backslashes.
    EXPECT_EQ(edgeCandidates(u"C:\\Program Files (x86)\\", u"C:/Program Files")[0], fixedEdge86);
    EXPECT_EQ(edgeCandidates(u"C:\\Program Files (x86)\\", u"C:/Program Files")[1], fixedEdge64);
}

TEST(Candidates, AreReadFromTheEnvironmentAtEachCall) {
    testing::FakeSystem system;
    system.setVariable(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
    EXPECT_FALSE(launchEdgeApp(system));
    // Unset variables give no candidate; the same path appears twice and is
    // looked at twice: the list is not de-duplicated.
    EXPECT_EQ(system.queried, (Strings{fixedEdge86, fixedEdge86, fixedEdge64}));

    system.queried.clear();
    system.setVariable(u"ProgramFiles", u"E:\\apps");
    EXPECT_FALSE(launchChromeApp(system));
    EXPECT_EQ(system.queried.front(), u"E:\\apps\\Google\\Chrome\\Application\\chrome.exe");
}

class LaunchBrowser : public ::testing::Test {
protected:
    testing::FakeSystem system;
    Strings candidates{u"", u"D:\\first\\msedge.exe", fixedEdge86, fixedEdge64};
};

TEST_F(LaunchBrowser, StartsTheFirstExistingCandidateHiddenWithTheAppSwitches) {
    system.addFile(fixedEdge86);
    system.addFile(fixedEdge64);
    EXPECT_TRUE(launchBrowser(system, candidates));
    ASSERT_EQ(system.processes.size(), 1u);
    EXPECT_EQ(system.processes[0].applicationName, fixedEdge86);
    EXPECT_EQ(system.processes[0].commandLine,
              u"\"" + fixedEdge86 + u"\" --app=" + widen(appURL) + u" --new-window");
    EXPECT_TRUE(system.processes[0].hiddenWindow);
}

TEST_F(LaunchBrowser, QuotesOnlyCandidatesWithBlanks) {
    system.addFile(u"D:\\first\\msedge.exe");
    EXPECT_TRUE(launchBrowser(system, candidates));
    ASSERT_EQ(system.processes.size(), 1u);
    EXPECT_EQ(system.processes[0].commandLine,
              u"D:\\first\\msedge.exe --app=" + widen(appURL) + u" --new-window");
}

TEST_F(LaunchBrowser, MovesOnWhenAStartFails) {
    system.addFolder(u"D:\\first\\msedge.exe"); // passes the existence test, cannot start
    system.refuseProcess.insert(u"D:\\first\\msedge.exe");
    system.addFile(fixedEdge64);
    EXPECT_TRUE(launchBrowser(system, candidates));
    ASSERT_EQ(system.processes.size(), 2u);
    EXPECT_EQ(system.processes[1].applicationName, fixedEdge64);
}

TEST_F(LaunchBrowser, ReportsFalseWhenNothingStarts) {
    system.addDanglingLink(fixedEdge86);
    system.addFile(fixedEdge64);
    system.refuseProcess.insert(fixedEdge64);
    EXPECT_FALSE(launchBrowser(system, candidates));
    ASSERT_EQ(system.processes.size(), 1u);
    EXPECT_FALSE(launchBrowser(system, {}));
}

TEST_F(LaunchBrowser, AppliesTheExtensionListToTheApplicationName) {
    const std::u16string candidate = u"D:\\first\\msedge.exe";
    system.addFolder(candidate);
    system.addFile(candidate + u".cmd");
    system.setVariable(u"PATHEXT", u".COM;.CMD");
    // ".exe" is not listed: the folder cannot be the program, the first
    // existing form with a listed extension is; the command line keeps the
    // candidate as written.
    EXPECT_TRUE(launchBrowser(system, {candidate}));
    ASSERT_EQ(system.processes.size(), 1u);
    EXPECT_EQ(system.processes[0].applicationName, candidate + u".cmd");
    EXPECT_EQ(system.processes[0].commandLine.substr(0, candidate.size()), candidate);

    // An existing file is taken as it is; with no listed form left, no start.
    system.processes.clear();
    system.addFile(candidate);
    EXPECT_TRUE(launchBrowser(system, {candidate}));
    EXPECT_EQ(system.processes.at(0).applicationName, candidate);

    system.processes.clear();
    system.addFolder(candidate);
    system.files.erase(candidate + u".cmd");
    EXPECT_FALSE(launchBrowser(system, {candidate}));
    EXPECT_TRUE(system.processes.empty());

    // A listed extension is compared without regard to case and taken unchecked.
    system.processes.clear();
    system.setVariable(u"PATHEXT", u".EXE");
    system.addFolder(u"D:\\first\\MSEDGE.EXE");
    EXPECT_TRUE(launchBrowser(system, {u"D:\\first\\MSEDGE.EXE"}));
    EXPECT_EQ(system.processes.at(0).applicationName, u"D:\\first\\MSEDGE.EXE");
}

} // namespace
} // namespace launcher
