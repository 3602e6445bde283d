#include "paths.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

struct Case {
    std::u16string input;
    std::u16string expected;
};

TEST(NormalizePath, FollowsTheWindowsRules) {
    const Case cases[] = {
        {u"", u"."},
        {u".", u"."},
        {u"a/b\\c", u"a\\b\\c"},
        {u"a\\\\b//c", u"a\\b\\c"},
        {u"a\\.\\b\\.", u"a\\b"},
        {u"a\\b\\..\\c", u"a\\c"},
        {u"a\\..\\..\\b", u"..\\b"},
        {u"..\\..\\a", u"..\\..\\a"},
        {u"a\\b\\", u"a\\b"},
        {u"\\", u"\\"},
        {u"\\..\\a", u"\\a"},
        {u"C:", u"C:"},
        {u"c:x\\..\\..\\y", u"c:..\\y"},
        {u"C:\\", u"C:\\"},
        {u"C:/", u"C:\\"},
        {u"C:\\..\\..", u"C:\\"},
        {u"C:\\Users\\Ann\\", u"C:\\Users\\Ann"},
        {u"C:/Program Files//x/./y/../z", u"C:\\Program Files\\x\\z"},
        {u"\\\\host\\share", u"\\\\host\\share"},
        {u"\\\\host\\share\\", u"\\\\host\\share\\"},
        {u"//Host/Share/../x", u"\\\\Host\\Share\\x"},
        {u"\\\\host\\share\\a\\..\\..\\b", u"\\\\host\\share\\b"},
        {u"\\\\?\\C:\\a\\..\\..\\b", u"\\\\?\\C:\\b"},
        {u"\\\\.\\pipe\\x\\.\\y", u"\\\\.\\pipe\\x\\y"},
        {u"\\\\?\\UNC\\host\\share\\..\\x", u"\\\\?\\UNC\\host\\share\\x"},
        {u"\\\\?\\c:\\", u"\\\\?\\c:\\"},
        // A first element that would read as a drive stays behind ".\".
        {u".\\C:x", u".\\C:x"},
        {u"a\\..\\C:", u".\\C:"},
        {u".\\N:.\\N:", u".\\N:.\\N:"},
        {u"C:x\\.", u"C:x"},
        // Runs of separators inside a share or device prefix fold like any
        // other, so the prefix stays the real volume.
        {u"\\\\srv\\\\home\\ann", u"\\\\srv\\home\\ann"},
        {u"//srv//home//ann", u"\\\\srv\\home\\ann"},
        {u"\\\\\\srv\\share\\x", u"\\\\srv\\share\\x"},
        {u"\\\\?\\\\C:\\x", u"\\\\?\\C:\\x"},
        {u"\\\\.\\\\pipe\\x", u"\\\\.\\pipe\\x"},
        {u"\\\\?\\UNC\\\\srv\\\\share\\\\x", u"\\\\?\\UNC\\srv\\share\\x"},
        {u"\\\\srv\\\\", u"\\\\srv\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizePath(c.input), c.expected)
            << "input: " << ::testing::PrintToString(c.input);
        EXPECT_EQ(normalizePath(c.expected), c.expected) << "normalising twice changed it";
    }
}

TEST(JoinPath, PutsOneBackslashBetweenPartsAndNormalises) {
    EXPECT_EQ(joinPath({u"C:\\Users\\Ann", u"Desktop", u"Zorvant.url"}),
              u"C:\\Users\\Ann\\Desktop\\Zorvant.url");
    EXPECT_EQ(joinPath({u"C:\\Users\\Ann\\", u"Desktop"}), u"C:\\Users\\Ann\\Desktop");
    EXPECT_EQ(joinPath({u"C:/Users/Ann", u"Desktop"}), u"C:\\Users\\Ann\\Desktop");
    EXPECT_EQ(joinPath({u"a\\", u"\\\\b"}), u"a\\b");
    EXPECT_EQ(joinPath({u"a", u"", u"", u"b"}), u"a\\b");
    // After a drive the next part keeps its leading separators.
    EXPECT_EQ(joinPath({u"C:", u"x"}), u"C:x");
    EXPECT_EQ(joinPath({u"C:", u"\\x"}), u"C:\\x");
    // An empty first part leaves a relative path; all empty gives "".
    EXPECT_EQ(joinPath({u"", u"x", u"y"}), u"x\\y");
    EXPECT_EQ(joinPath({u"", u""}), u"");
    EXPECT_EQ(joinPath({u".", u"rundll32"}), u"rundll32");
    // Separator-only first parts must not make a share out of plain parts.
    EXPECT_EQ(joinPath({u"\\", u"\\host", u"share"}), u"\\host\\share");
    EXPECT_EQ(joinPath({u"\\\\server\\share", u"dir"}), u"\\\\server\\share\\dir");
}

TEST(VolumeLength, RecognisesDrivesSharesAndDeviceForms) {
    const std::pair<std::u16string, std::size_t> cases[] = {
        {u"", 0},
        {u"x", 0},
        {u"C:", 2},
        {u"c:\\x", 2},
        {u"1:\\x", 0},
        {u"\\x", 0},
        {u"\\\\host\\share\\x", 12},
        {u"\\\\host", 6},
        {u"\\\\.\\pipe\\x", 8},
        {u"\\\\?\\C:\\x", 6},
        {u"\\\\?\\UNC\\host\\share\\x", 18},
        {u"\\\\.", 3},
        {u"\\\\srv\\\\home\\ann", 11},
        {u"\\\\?\\\\C:\\x", 7},
        {u"\\\\?\\UNC\\\\srv\\share\\x", 18},
    };
    for (const auto& [path, length] : cases)
        EXPECT_EQ(volumeLength(path), length) << ::testing::PrintToString(path);
}

TEST(IsAbsolutePath, NeedsAVolumeAndARoot) {
    EXPECT_TRUE(isAbsolutePath(u"C:\\Windows"));
    EXPECT_TRUE(isAbsolutePath(u"c:/Windows"));
    EXPECT_TRUE(isAbsolutePath(u"\\\\host\\share"));
    EXPECT_TRUE(isAbsolutePath(u"\\\\?\\C:\\x"));
    EXPECT_FALSE(isAbsolutePath(u"C:"));
    EXPECT_FALSE(isAbsolutePath(u"C:bin"));
    EXPECT_FALSE(isAbsolutePath(u"\\Windows"));
    EXPECT_FALSE(isAbsolutePath(u"bin"));
    EXPECT_FALSE(isAbsolutePath(u"."));
    EXPECT_FALSE(isAbsolutePath(u""));
}

TEST(ParentFolder, DropsTheLastElementAndItsSeparators) {
    EXPECT_EQ(parentFolder(u"C:\\a\\b"), u"C:\\a");
    EXPECT_EQ(parentFolder(u"C:\\a\\b\\\\"), u"C:\\a");
    EXPECT_EQ(parentFolder(u"C:\\a"), u"C:");
    EXPECT_EQ(parentFolder(u"\\\\host\\share\\a"), u"\\\\host\\share");
    EXPECT_EQ(parentFolder(u"a"), u"");
    EXPECT_EQ(parentFolder(u"\\a"), u"");
    EXPECT_EQ(parentFolder(u"C:x"), u"");
}

std::u16string repeated(std::u16string_view text, std::size_t times) {
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(ExtendedLength, CountsUtf8BytesAndTheCurrentFolderForRelativePaths) {
    const std::u16string folder = u"C:\\" + std::u16string(100, u'f');
    const std::u16string absolute247 = u"C:\\" + std::u16string(244, u'a');
    EXPECT_FALSE(needsExtendedLength(absolute247, folder));
    EXPECT_TRUE(needsExtendedLength(absolute247 + u"a", folder));
    // Two bytes in UTF-8 for each of these letters.
    EXPECT_TRUE(needsExtendedLength(u"C:\\" + std::u16string(123, u'\u00e9'), u""));
    EXPECT_FALSE(needsExtendedLength(u"C:\\" + std::u16string(122, u'\u00e9'), u""));
    // Relative: the current folder and one separator count as well.
    EXPECT_FALSE(needsExtendedLength(std::u16string(143, u'r'), folder));
    EXPECT_TRUE(needsExtendedLength(std::u16string(144, u'r'), folder));
    EXPECT_TRUE(needsExtendedLength(u"\\" + std::u16string(143, u'r'), folder)); // rooted, no drive
    // A character outside the basic plane is one surrogate pair, four bytes.
    EXPECT_FALSE(needsExtendedLength(u"C:\\" + repeated(u"\U0001F600", 61), u""));
    EXPECT_TRUE(needsExtendedLength(u"C:\\a" + repeated(u"\U0001F600", 61), u""));
    EXPECT_FALSE(needsExtendedLength(repeated(u"\U0001F600", 35) + u"rrr", folder));
    EXPECT_TRUE(needsExtendedLength(repeated(u"\U0001F600", 36), folder));
    // Already in device form: left alone whatever its length.
    EXPECT_FALSE(needsExtendedLength(u"\\\\?\\C:\\" + std::u16string(400, u'a'), u""));
}

TEST(ExtendedLength, PrefixesDrivesAndShares) {
    EXPECT_EQ(extendedLengthForm(u"C:\\a\\b"), u"\\\\?\\C:\\a\\b");
    EXPECT_EQ(extendedLengthForm(u"\\\\host\\share\\a"), u"\\\\?\\UNC\\host\\share\\a");
    EXPECT_EQ(extendedLengthForm(u"\\\\?\\C:\\a"), u"\\\\?\\C:\\a");
}

} // namespace
} // namespace launcher
