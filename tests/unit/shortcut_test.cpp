#include "app_url.hpp"
#include "fake_system.hpp"
#include "shortcut.hpp"
#include "stages.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Strings = std::vector<std::u16string>;

const std::u16string home = u"C:\\Users\\Ann";
const std::u16string desktopFile = u"C:\\Users\\Ann\\Desktop\\Zorvant.url";
const std::u16string programs =
    u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::u16string startMenuFile = programs + u"\\Zorvant.url";

TEST(ShortcutContent, IsThreeCrLfLinesOfAscii) {
    const std::string expected =
        "[InternetShortcut]\r\nURL=" + std::string(appURL) + "\r\nIconIndex=0\r\n";
    EXPECT_EQ(shortcutContent(), expected);
    EXPECT_EQ(shortcutContent().size(), 39 + appURL.size());
}

TEST(ShortcutPaths, FollowTheHomeFolderAsWritten) {
    for (const std::u16string& variant : {home, home + u"\\", std::u16string(u"C:/Users/Ann")}) {
        EXPECT_EQ(desktopShortcutPath(variant), desktopFile);
        EXPECT_EQ(startMenuShortcutPath(variant), startMenuFile);
    }
    EXPECT_EQ(desktopShortcutPath(u"\\\\server\\home\\ann"),
              u"\\\\server\\home\\ann\\Desktop\\Zorvant.url");
}

class EnsureFolder : public ::testing::Test {
protected:
    testing::FakeSystem system;
};

TEST_F(EnsureFolder, CreatesMissingLevelsOutermostFirst) {
    system.addFolder(u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows");
    EXPECT_TRUE(ensureFolder(system, programs));
    EXPECT_EQ(
        system.createdFolders,
        (Strings{u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", programs}));
    // The queries climbed to the first level that exists, and no further.
    EXPECT_EQ(system.queried.back(), u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows");
}

TEST_F(EnsureFolder, DoesNothingWhenTheFolderExists) {
    system.addFolder(programs);
    EXPECT_TRUE(ensureFolder(system, programs));
    EXPECT_TRUE(system.createdFolders.empty());
    EXPECT_EQ(system.queried, Strings{programs});
}

TEST_F(EnsureFolder, NeverCreatesADriveOrShareRoot) {
    EXPECT_TRUE(ensureFolder(system, u"C:\\a\\b"));
    EXPECT_EQ(system.createdFolders, (Strings{u"C:\\a", u"C:\\a\\b"}));
    EXPECT_EQ(system.queried, (Strings{u"C:\\a\\b", u"C:\\a"}));

    system.createdFolders.clear();
    EXPECT_TRUE(ensureFolder(system, u"\\\\server\\share\\x"));
    EXPECT_EQ(system.createdFolders, Strings{u"\\\\server\\share\\x"});
}

TEST_F(EnsureFolder, FailsOnAFileInTheWayAndLeavesItAlone) {
    system.addFile(u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu");
    EXPECT_FALSE(ensureFolder(system, programs));
    EXPECT_TRUE(system.createdFolders.empty());

    system.addFile(programs);
    EXPECT_FALSE(ensureFolder(system, programs));
}

TEST_F(EnsureFolder, CountsAFolderMadeMeanwhileAsSuccess) {
    system.addFolder(u"C:\\d");
    system.createdByOthers.insert(u"C:\\d\\e");
    EXPECT_TRUE(ensureFolder(system, u"C:\\d\\e"));

    // Something made meanwhile that is a dangling link is no folder.
    system.addDanglingLink(u"C:\\d\\f");
    EXPECT_FALSE(ensureFolder(system, u"C:\\d\\f"));
}

TEST_F(EnsureFolder, StopsWhenAnOuterLevelCannotBeCreated) {
    system.refuseFolderCreation.insert(u"C:\\a");
    EXPECT_FALSE(ensureFolder(system, u"C:\\a\\b\\c"));
    EXPECT_TRUE(system.createdFolders.empty());
}

class CreateDesktopShortcut : public ::testing::Test {
protected:
    testing::FakeSystem system;
};

TEST_F(CreateDesktopShortcut, WritesBothFiles) {
    system.setVariable(u"USERPROFILE", home + u"\\");
    createDesktopShortcut(system);
    EXPECT_EQ(system.written,
              (std::map<std::u16string, std::string>{{desktopFile, shortcutContent()},
                                                     {startMenuFile, shortcutContent()}}));
    EXPECT_EQ(system.createdFolders.back(), programs);
}

TEST_F(CreateDesktopShortcut, DoesNothingWithoutAHomeFolder) {
    createDesktopShortcut(system);
    system.setVariable(u"USERPROFILE", u"");
    createDesktopShortcut(system);
    EXPECT_TRUE(system.written.empty());
    EXPECT_TRUE(system.createdFolders.empty());
    EXPECT_TRUE(system.queried.empty());
}

TEST_F(CreateDesktopShortcut, GoesOnAfterEachFailedStep) {
    system.setVariable(u"USERPROFILE", home);
    system.refuseWrite.insert(desktopFile);
    system.refuseFolderCreation.insert(programs);
    createDesktopShortcut(system);
    // The desktop write failed, the folder step failed, the Start-menu write
    // was still tried (and here the fake lets it through).
    EXPECT_EQ(system.written.count(desktopFile), 0u);
    EXPECT_EQ(system.written.count(startMenuFile), 1u);
}

} // namespace
} // namespace launcher
