#include "fake_system.hpp"
#include "product.hpp"
#include "stages.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace launcher {
namespace {

using Strings = std::vector<std::u16string>;

const std::u16string desktopFile = u"C:\\Users\\Ann\\Desktop\\" + std::u16string(shortcutFileName);
const std::u16string startMenuFile =
    u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\" +
    std::u16string(shortcutFileName);
const std::u16string edge86 = u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::u16string edge64 = u"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::u16string chrome64 = u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::u16string chrome86 = u"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe";
const std::u16string rundll32 = u"C:\\Windows\\System32\\rundll32.exe";

// A machine with a home folder whose Start-menu folders exist, the usual
// program folders and rundll32 on PATH; each case adds browsers to it.
class RunLauncher : public ::testing::Test {
protected:
    testing::FakeSystem system;

    void SetUp() override {
        system.setVariable(u"USERPROFILE", u"C:\\Users\\Ann");
        system.setVariable(u"ProgramFiles", u"C:\\Program Files");
        system.setVariable(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
        system.setVariable(u"PATH", u"C:\\Windows\\System32");
        system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"1");
        system.addFolder(
            u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
        system.addFile(rundll32);
    }

    // What the run did, each change in order.
    Strings run() {
        runLauncher(system);
        return system.calls;
    }

    static Strings afterShortcuts(Strings starts) {
        starts.insert(starts.begin(), {u"write " + desktopFile, u"write " + startMenuFile});
        return starts;
    }
};

TEST_F(RunLauncher, WritesBothShortcutsThenStartsEdgeAlone) {
    system.addFile(edge64);
    system.addFile(chrome64);
    EXPECT_EQ(run(), afterShortcuts({u"start " + edge64}));
}

TEST_F(RunLauncher, TriesChromeOnlyWhenEveryEdgeCandidateFailed) {
    system.addFile(edge86);
    system.refuseProcess.insert(edge86);
    system.addFile(chrome86);
    // The first and third Edge candidates are the same path, tried twice.
    EXPECT_EQ(run(),
              afterShortcuts({u"refused " + edge86, u"refused " + edge86, u"start " + chrome86}));
}

TEST_F(RunLauncher, HandsTheAddressToTheDefaultHandlerOnlyAfterBothBrowsersFailed) {
    for (const std::u16string& browser : {edge86, edge64, chrome64, chrome86}) {
        system.addFile(browser);
        system.refuseProcess.insert(browser);
    }
    EXPECT_EQ(run(), afterShortcuts(
                         {u"refused " + edge86, u"refused " + edge64, u"refused " + edge86,
                          u"refused " + edge64, u"refused " + chrome64, u"refused " + chrome86,
                          u"refused " + chrome64, u"refused " + chrome86, u"start " + rundll32}));
    ASSERT_EQ(system.processes.size(), 9u);
    EXPECT_FALSE(system.processes.back().hiddenWindow);
}

TEST_F(RunLauncher, GoesOnToTheBrowsersWhateverBecameOfTheShortcuts) {
    system.refuseWrite = {desktopFile, startMenuFile};
    system.addFile(chrome64);
    EXPECT_EQ(run(), afterShortcuts({u"start " + chrome64}));

    // Without a home folder nothing is written and the run goes on.
    testing::FakeSystem homeless;
    homeless.setVariable(u"PATH", u"C:\\Windows\\System32");
    homeless.addFile(rundll32);
    runLauncher(homeless);
    EXPECT_EQ(homeless.calls, Strings{u"start " + rundll32});
}

TEST_F(RunLauncher, StartsNothingWhenNoHandlerIsFound) {
    system.files.erase(rundll32);
    EXPECT_EQ(run(), afterShortcuts({}));
}

} // namespace
} // namespace launcher
