#include "text.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// Every UTF-16 code unit: ASCII capitals fold to their small letters, all
// else stays as it is.
TEST(AsciiCase, FoldsEveryAsciiCapitalAndNothingElse) {
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const auto c = static_cast<char16_t>(unit);
        const bool capital = c >= u'A' && c <= u'Z';
        const char16_t lower = capital ? static_cast<char16_t>(c + 0x20) : c;
        ASSERT_EQ(asciiLower(std::u16string(1, c)), std::u16string(1, lower)) << unsigned(unit);
        ASSERT_TRUE(equalsIgnoringCase(std::u16string(1, c), std::u16string(1, lower)))
            << unsigned(unit);
        if (capital || (c >= u'a' && c <= u'z')) continue;
        // Nothing outside the letters matches anything but itself.
        ASSERT_FALSE(
            equalsIgnoringCase(std::u16string(1, c), std::u16string(1, char16_t(c ^ 0x20))))
            << unsigned(unit);
    }
    EXPECT_TRUE(equalsIgnoringCase(u"PATHEXT", u"pathExt"));
    EXPECT_FALSE(equalsIgnoringCase(u"PATH", u"PATHS"));
}

TEST(Utf8Length, CountsTheBytesOfEachCharacter) {
    const std::pair<std::u16string, std::size_t> cases[] = {
        {u"", 0},
        {u"a\u007f", 2},
        {u"\u0080\u07ff", 4},
        {u"\u0800\uffff", 6},
        {u"\U0001F600", 4}, // a surrogate pair is one character
        {u"\U0001F600\U0010FFFF", 8},
        {std::u16string(1, char16_t(0xD83D)), 3}, // unpaired: the replacement character
        {std::u16string(1, char16_t(0xDE00)) + u"a", 4},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, 6}, // low before high pairs nothing
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(utf8Length(text), bytes) << ::testing::PrintToString(text);
}

} // namespace
} // namespace launcher
