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
        // Only A to Z, in either case, is a drive that ".." cannot climb out of.
        {u"A:\\..\\x", u"A:\\x"},
        {u"Z:\\..\\x", u"Z:\\x"},
        {u"a:\\..\\x", u"a:\\x"},
        {u"z:\\..\\x", u"z:\\x"},
        {u"@:\\..\\x", u"x"},
        {u"[:\\..\\x", u"x"},
        {u"`:\\..\\x", u"x"},
        {u"{:\\..\\x", u"x"},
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
        // Drive letters are A to Z in either case; the neighbours are not.
        {u"A:\\x", 2},
        {u"Z:\\x", 2},
        {u"a:x", 2},
        {u"z:", 2},
        {u"@:\\x", 0},
        {u"[:\\x", 0},
        {u"`:x", 0},
        {u"{:", 0},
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

// What the system makes of a relative path: the current folder, a separator
// and the path (the cases below need no further normalising).
std::u16string under(std::u16string_view folder, std::u16string_view path) {
    return std::u16string(folder) + u"\\" + std::u16string(path);
}

struct FormCase {
    const char* name;
    std::u16string path;
    std::u16string fullPath; // what GetFullPathNameW makes of it
    std::u16string expected;
};

TEST(FileSystemPath, TakesTheExtendedFormWhenThePathOrItsFullPathIsLong) {
    const std::u16string ext = u"\\\\?\\";
    // 243 characters: a name of 4 inside it makes a full path of 248.
    const std::u16string longFolder = u"C:\\" + std::u16string(240, u'f');
    const std::u16string folder = u"C:\\" + std::u16string(100, u'f');
    const std::u16string absolute247 = u"C:\\" + std::u16string(244, u'a');
    const std::u16string share248 = u"\\\\host\\share\\" + std::u16string(235, u's');
    const std::u16string smiles36 = repeated(u"\U0001F600", 36); // 144 bytes in UTF-8
    const std::u16string climbs = repeated(u"a\\..\\", 50);      // 250 characters
    const FormCase cases[] = {
        {"absolute_247_bytes", absolute247, absolute247, absolute247},
        {"absolute_248_bytes", absolute247 + u"a", absolute247 + u"a", ext + absolute247 + u"a"},
        {"absolute_long_goes_normalised", absolute247 + u"\\.\\b", absolute247 + u"\\b",
         ext + absolute247 + u"\\b"},
        {"share_248_bytes", share248, share248, ext + u"UNC" + share248.substr(1)},
        {"share_short", u"\\\\host\\share\\x", u"\\\\host\\share\\x", u"\\\\host\\share\\x"},
        // Two bytes in UTF-8 for each of these letters, four for a surrogate pair.
        {"two_byte_letters_249_bytes", u"C:\\" + std::u16string(123, u'\u00e9'),
         u"C:\\" + std::u16string(123, u'\u00e9'), ext + u"C:\\" + std::u16string(123, u'\u00e9')},
        {"two_byte_letters_247_bytes", u"C:\\" + std::u16string(122, u'\u00e9'),
         u"C:\\" + std::u16string(122, u'\u00e9'), u"C:\\" + std::u16string(122, u'\u00e9')},
        {"surrogate_pairs_247_bytes", u"C:\\" + repeated(u"\U0001F600", 61),
         u"C:\\" + repeated(u"\U0001F600", 61), u"C:\\" + repeated(u"\U0001F600", 61)},
        {"surrogate_pairs_248_bytes", u"C:\\a" + repeated(u"\U0001F600", 61),
         u"C:\\a" + repeated(u"\U0001F600", 61), ext + u"C:\\a" + repeated(u"\U0001F600", 61)},
        // Relative: long only once the system has joined it to a current folder.
        {"relative_full_247_bytes", u"rrr", under(longFolder, u"rrr"), u"rrr"},
        {"relative_full_248_bytes", u"rrrr", under(longFolder, u"rrrr"),
         ext + under(longFolder, u"rrrr")},
        {"relative_surrogate_pairs_full_248_bytes", smiles36, under(folder, smiles36),
         ext + under(folder, smiles36)},
        {"relative_surrogate_pairs_full_247_bytes", smiles36.substr(2) + u"rrr",
         under(folder, smiles36.substr(2) + u"rrr"), smiles36.substr(2) + u"rrr"},
        {"relative_with_slash", u"d/rrrr", under(longFolder.substr(0, 241), u"d\\rrrr"),
         ext + under(longFolder.substr(0, 241), u"d\\rrrr")},
        {"relative_in_a_share", u"rrrr", under(share248.substr(0, 243), u"rrrr"),
         ext + u"UNC" + under(share248.substr(1, 242), u"rrrr")},
        // The current folder of drive C, whichever drive is current.
        {"drive_relative_full_248_bytes", u"C:rrrr", under(longFolder, u"rrrr"),
         ext + under(longFolder, u"rrrr")},
        {"drive_relative_short", u"D:x", u"D:\\x", u"D:x"},
        // The root of the current drive, however long the current folder.
        {"rooted_full_247_bytes", u"\\" + std::u16string(244, u'r'),
         u"C:\\" + std::u16string(244, u'r'), u"\\" + std::u16string(244, u'r')},
        {"rooted_full_248_bytes", u"\\" + std::u16string(245, u'r'),
         u"C:\\" + std::u16string(245, u'r'), ext + u"C:\\" + std::u16string(245, u'r')},
        {"rooted_in_a_share", u"\\" + std::u16string(240, u'r'),
         u"\\\\host\\share\\" + std::u16string(240, u'r'),
         ext + u"UNC\\host\\share\\" + std::u16string(240, u'r')},
        // Long as written but short as a full path: still the long form.
        {"relative_long_as_written", climbs + u"x", under(folder, u"x"), ext + under(folder, u"x")},
        // A current folder in device form gives a full path already in it.
        {"relative_in_a_device_folder", u"x", under(ext + longFolder, u"x"),
         under(ext + longFolder, u"x")},
        // Device forms go as written, whatever their length, even where the
        // system's full path would differ (here without the trailing dot).
        {"device_long", ext + u"C:\\" + std::u16string(400, u'a') + u".",
         ext + u"C:\\" + std::u16string(400, u'a'),
         ext + u"C:\\" + std::u16string(400, u'a') + u"."},
        {"device_with_other_full_path", u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\y", u"\\\\.\\pipe\\x"},
        // No full path (the system could not make one): as written.
        {"absolute_long_no_full_path", absolute247 + u"a", u"", absolute247 + u"a"},
        {"relative_no_full_path", climbs, u"", climbs},
        {"relative_full_path_not_absolute", u"rrrr", u"x\\" + std::u16string(300, u'r'), u"rrrr"},
    };
    for (const FormCase& c : cases)
        EXPECT_EQ(fileSystemPath(c.path, c.fullPath), c.expected) << c.name;
}

TEST(ExtendedLength, PrefixesDrivesAndShares) {
    EXPECT_EQ(extendedLengthForm(u"C:\\a\\b"), u"\\\\?\\C:\\a\\b");
    EXPECT_EQ(extendedLengthForm(u"\\\\host\\share\\a"), u"\\\\?\\UNC\\host\\share\\a");
    EXPECT_EQ(extendedLengthForm(u"\\\\?\\C:\\a"), u"\\\\?\\C:\\a");
}

} // namespace
} // namespace launcher
