/*
 * Checks the search for a program through the current folder and PATH, and the two list parsers it
 * relies on. Extensions are tried in list order within one folder before the next folder is looked
 * at. A match in the current folder or a relative PATH entry is not returned itself: it must be
 * confirmed by an absolute entry holding the same file, and that absolute name is the result. The
 * tests plant files and identities in FakeSystem, whose paths match only as written, and some also
 * read its query record to prove the order.
 */
#include "fake_system.hpp"
#include "program_lookup.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Strings = std::vector<std::u16string>;

TEST(ExtensionList, LowerCasesSplitsAndAddsDots) {
    // An empty value gives the four defaults, while a value of separators alone gives an empty
    // list. findProgram treats the latter differently, as a later test shows.
    const std::pair<std::u16string, Strings> cases[] = {
        {u"", {u".com", u".exe", u".bat", u".cmd"}},
        {u".COM;.EXE;.BAT", {u".com", u".exe", u".bat"}},
        {u"exe;;.Cmd;", {u".exe", u".cmd"}},
        {u";", {}},
        {u";;;", {}},
        {u".EXE", {u".exe"}},
    };
    for (const auto& [pathext, expected] : cases)
        EXPECT_EQ(extensionList(pathext), expected) << ::testing::PrintToString(pathext);
}

TEST(SplitPathList, SplitsOutsideQuotesAndSkipsEmptyEntries) {
    // Quotes are removed wherever they stand and only hide semicolons; an unclosed one hides them
    // to the end. Entries left empty are skipped, but blanks are kept, as in ". ".
    const std::pair<std::u16string, Strings> cases[] = {
        {u"", {}},
        {u"C:\\a;C:\\b", {u"C:\\a", u"C:\\b"}},
        {u";;C:\\a;;", {u"C:\\a"}},
        {u"\"C:\\x;y\";C:\\b", {u"C:\\x;y", u"C:\\b"}},
        {u"C:\\a\"b\"c", {u"C:\\abc"}},
        {u"\"\";C:\\a", {u"C:\\a"}},
        {u"\"C:\\unclosed;rest", {u"C:\\unclosed;rest"}},
        {u". ;bin", {u". ", u"bin"}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(splitPathList(path), expected) << ::testing::PrintToString(path);
}

class FindProgram : public ::testing::Test {
protected:
    // The two identities differ only in their second value, so a comparison of the first alone
    // would take them for the same file.
    static constexpr FileIdentity system32{7, 100};
    static constexpr FileIdentity other{7, 200};
    testing::FakeSystem system;

    std::optional<std::u16string> find() { return findProgram(system, u"rundll32"); }
};

TEST_F(FindProgram, TriesEveryExtensionInOnePlaceBeforeTheNext) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    system.setVariable(u"PATH", u"C:\\one;C:\\two");
    system.addFile(u"C:\\one\\rundll32.bat");
    system.addFile(u"C:\\two\\rundll32.com");
    EXPECT_EQ(find(), u"C:\\one\\rundll32.bat");
    // PATHEXT is unset, so the default order applies. The list ends at the .bat hit, which shows
    // that C:\two is not queried even though .com ranks higher.
    EXPECT_EQ(system.queried, (Strings{u"C:\\one\\rundll32.com", u"C:\\one\\rundll32.exe",
                                       u"C:\\one\\rundll32.bat"}));
}

TEST_F(FindProgram, UsesPathextOrderLowerCasedAndNeverTheBareName) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"1");
    system.setVariable(u"PATH", u"C:\\Windows\\System32");
    system.setVariable(u"PATHEXT", u".EXE;.COM");
    system.addFile(u"C:\\Windows\\System32\\rundll32");
    system.addFile(u"C:\\Windows\\System32\\rundll32.com");
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32.exe");

    system.setVariable(u"PATHEXT", u".BAT");
    // The bare file is still there, but a non-empty extension list rules it out.
    EXPECT_EQ(find(), std::nullopt);
    // With an empty list the bare name is the only form tried.
    system.setVariable(u"PATHEXT", u";");
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32");
}

TEST_F(FindProgram, SkipsFoldersAndMissingForms) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    system.setVariable(u"PATH", u"C:\\a;\"C:\\b;c\"");
    system.addFolder(u"C:\\a\\rundll32.com");
    system.addFile(u"C:\\b;c\\rundll32.exe");
    EXPECT_EQ(find(), u"C:\\b;c\\rundll32.exe");
}

TEST_F(FindProgram, FollowsLinksToFilesAndNamesTheLink) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    system.setVariable(u"PATH", u"C:\\a;C:\\b;C:\\c");
    system.addLink(u"C:\\a\\rundll32.exe", FileKind::folder);
    system.addDanglingLink(u"C:\\b\\rundll32.com");
    // Only this link leads to a file. The lookup has to query with links followed, since the fake
    // would otherwise report FileKind::link here too.
    system.addLink(u"C:\\c\\rundll32.exe", FileKind::file);
    EXPECT_EQ(find(), u"C:\\c\\rundll32.exe");
}

TEST_F(FindProgram, RefusesACurrentFolderMatchThatPathDoesNotConfirm) {
    system.setVariable(u"PATH", u"C:\\Windows\\System32");
    system.addFile(u"rundll32.exe", other);
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe", system32);
    // The current folder is searched first here, and its file is 7,200 against 7,100 in System32.
    // The mismatch ends the search with nothing instead of falling back to the System32 file.
    EXPECT_EQ(find(), std::nullopt);
}

TEST_F(FindProgram, AcceptsTheCurrentFolderMatchByItsPathNameWhenItIsTheSameFile) {
    system.setVariable(u"PATH", u"C:\\Windows\\System32");
    system.addFile(u"rundll32.exe", system32);
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe", system32);
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32.exe");
}

TEST_F(FindProgram, FailsWhenEitherMatchCannotBeExamined) {
    system.setVariable(u"PATH", u"C:\\Windows\\System32;C:\\later");
    system.addFile(u"rundll32.exe", system32);
    // Without an identity this match can neither confirm nor contradict the first one, so the
    // search ends here. C:\later would have confirmed it, but is not consulted.
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe"); // no identity
    system.addFile(u"C:\\later\\rundll32.exe", system32);
    EXPECT_EQ(find(), std::nullopt);
}

TEST_F(FindProgram, IgnoresTheCurrentFolderWhenSwitchedOff) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    system.setVariable(u"PATH", u"C:\\Windows\\System32");
    system.addFile(u"rundll32.exe", other);
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe", system32);
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32.exe");
    // The first query already names the PATH folder, so the current folder was not even looked at.
    EXPECT_EQ(system.queried.front(), u"C:\\Windows\\System32\\rundll32.com");
}

TEST_F(FindProgram, TreatsRelativeEntriesLikeTheCurrentFolder) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    // The first three entries all depend on a current folder or drive: "C:" has no root and
    // "\rooted" has no volume. Their matches agree with System32, so its absolute name is
    // returned.
    system.setVariable(u"PATH", u"bin;C:;\\rooted;C:\\Windows\\System32");
    system.addFile(u"bin\\rundll32.exe", system32);
    system.addFile(u"C:rundll32.exe", system32);
    system.addFile(u"\\rooted\\rundll32.exe", system32);
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe", system32);
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32.exe");

    // A relative match alone is never used.
    system.files.erase(u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(find(), std::nullopt);

    // A different file through a later relative entry fails at once.
    system.files[u"C:rundll32.exe"].identity = other;
    // The absolute file is back and equals the match in bin, yet it cannot rescue the search: bin
    // and C: already disagree, 7,100 against 7,200.
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe", system32);
    EXPECT_EQ(find(), std::nullopt);
}

TEST_F(FindProgram, NormalisesTheAbsoluteEntry) {
    system.setVariable(u"NoDefaultCurrentDirectoryInExePath", u"");
    system.setVariable(u"PATH", u"C:/Windows//System32/.\\");
    // The file is planted under the normalised name only, so the entry must be normalised before
    // the query. It has no identity, which matters only when an earlier relative match needs
    // confirming.
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(find(), u"C:\\Windows\\System32\\rundll32.exe");
}

TEST_F(FindProgram, FindsNothingWithoutPath) {
    // The file exists, but no system folder is searched on its own account; without PATH only the
    // current folder is left, and it is empty.
    system.addFile(u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(find(), std::nullopt);
}

} // namespace
} // namespace launcher
