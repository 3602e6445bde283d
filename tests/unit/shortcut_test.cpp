#include "fake_system.hpp"
#include "product.hpp"
#include "shortcut.hpp"
#include "stages.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace launcher {
namespace {

using Strings = std::vector<std::u16string>;

// The product's shortcut name, as product.json gives it.
const std::u16string fileName(shortcutFileName);
const std::u16string home = u"C:\\Users\\Ann";
const std::u16string desktopFile = u"C:\\Users\\Ann\\Desktop\\" + fileName;
const std::u16string programs =
    u"C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::u16string startMenuFile = programs + u"\\" + fileName;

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
              u"\\\\server\\home\\ann\\Desktop\\" + fileName);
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

    // Nor is a link to a folder: the re-check looks at the link itself.
    system.linkedByOthers.insert(u"C:\\d\\g");
    EXPECT_FALSE(ensureFolder(system, u"C:\\d\\g\\h"));
    EXPECT_EQ(system.calls.back(), u"folder C:\\d\\g");
}

TEST_F(EnsureFolder, ClimbsAndCreatesFromTheRootOfRelativeAndRootedPaths) {
    // The levels end at the path's first element: the current folder, the
    // current drive's folder or its root is never created.
    const std::pair<std::u16string, Strings> cases[] = {
        {u"home\\a", {u"home", u"home\\a"}},
        {u"C:home\\a", {u"C:home", u"C:home\\a"}},
        {u"\\home\\a", {u"\\home", u"\\home\\a"}},
        {u"\\\\srv\\share\\a", {u"\\\\srv\\share\\a"}},
    };
    for (const auto& [folder, created] : cases) {
        system.createdFolders.clear();
        system.files.clear();
        EXPECT_TRUE(ensureFolder(system, folder));
        EXPECT_EQ(system.createdFolders, created) << ::testing::PrintToString(folder);
    }
}

TEST_F(EnsureFolder, StopsWhenAnOuterLevelCannotBeCreated) {
    system.refuseFolderCreation.insert(u"C:\\a");
    EXPECT_FALSE(ensureFolder(system, u"C:\\a\\b\\c"));
    EXPECT_TRUE(system.createdFolders.empty());
}

// A file system where nothing exists yet and every folder can be made,
// keeping no record of the calls, so that very deep paths stay cheap.
class EmptyVolume : public testing::FakeSystem {
public:
    std::size_t made = 0;
    std::size_t lastLength = 0;
    bool outermostFirst = true;

    FileKind queryFile(const std::u16string&, bool) override { return FileKind::missing; }
    bool createFolder(const std::u16string& path) override {
        outermostFirst = outermostFirst && path.size() > lastLength;
        lastLength = path.size();
        ++made;
        return true;
    }
};

// Runs `work` on a thread with a small stack, as a launcher's main thread
// has, and reports whether it came back.
template <typename Work>
void onSmallStack(Work work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      (*static_cast<Work*>(argument))();
                      return nullptr;
                  },
                  &work),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

TEST(EnsureFolderDepth, ClimbsThousandsOfMissingLevelsOnASmallStack) {
    constexpr std::size_t levels = 10000;
    std::u16string folder = u"C:";
    for (std::size_t i = 0; i < levels; ++i)
        folder += u"\\d";
    EmptyVolume volume;
    bool created = false;
    onSmallStack([&] { created = ensureFolder(volume, folder); });
    EXPECT_TRUE(created);
    EXPECT_EQ(volume.made, levels);
    EXPECT_TRUE(volume.outermostFirst);
    EXPECT_EQ(volume.lastLength, folder.size());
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

TEST_F(CreateDesktopShortcut, TakesAHomeFolderThatIsNotAbsoluteAsTheSystemWould) {
    // Relative to the current folder, to the current folder of drive C:, or
    // to the root of the current drive: the files go where the system puts
    // such paths, and the missing levels are created from the home folder's
    // first element down, never the drive, its root or the current folder.
    struct Case {
        std::u16string profile, base, outermost;
    };
    const Case cases[] = {
        {u"ann", u"ann\\", u"ann"},
        {u".\\ann\\", u"ann\\", u"ann"},
        {u"C:", u"C:", u"C:AppData"},
        {u"C:ann", u"C:ann\\", u"C:ann"},
        {u"\\Users\\Ann", u"\\Users\\Ann\\", u"\\Users"},
    };
    for (const Case& c : cases) {
        testing::FakeSystem fresh;
        fresh.setVariable(u"USERPROFILE", c.profile);
        createDesktopShortcut(fresh);
        const std::u16string startMenu =
            c.base + u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
        EXPECT_EQ(fresh.calls.front(), u"write " + c.base + u"Desktop\\" + fileName)
            << ::testing::PrintToString(c.profile);
        EXPECT_EQ(fresh.calls.back(), u"write " + startMenu + u"\\" + fileName);
        ASSERT_FALSE(fresh.createdFolders.empty());
        EXPECT_EQ(fresh.createdFolders.front(), c.outermost);
        EXPECT_EQ(fresh.createdFolders.back(), startMenu);
    }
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
