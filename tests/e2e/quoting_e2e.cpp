// The command-line quoting checked against the system's own parser.
#include "child_process.hpp"

#include <gtest/gtest.h>
#include <random>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace e2e {
namespace {

// Parses a command line with CommandLineToArgvW, the program name dropped.
std::vector<std::u16string> parse(const std::u16string& line) {
    const std::wstring wide = L"program " + std::wstring(line.begin(), line.end());
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(wide.c_str(), &count);
    std::vector<std::u16string> arguments;
    for (int i = 1; argv && i < count; ++i) {
        const std::wstring_view argument(argv[i]);
        arguments.emplace_back(argument.begin(), argument.end());
    }
    LocalFree(argv);
    return arguments;
}

void expectRoundTrip(const std::vector<std::u16string>& arguments) {
    const std::u16string line = launcher::buildCommandLine(arguments);
    EXPECT_EQ(parse(line), arguments) << "line: " << ::testing::PrintToString(line);
}

TEST(Quoting, TableComesBackUnchangedFromCommandLineToArgvW) {
    const std::vector<std::vector<std::u16string>> cases = {
        // Every character an address may hold besides letters and digits.
        {u"url.dll,FileProtocolHandler",
         u"https://app.example.org/a$b&c'd;e%20f+g!h(i)*j,k=l:m@n~o_p.q-r/?s=t"},
        {u"", u"x", u""},
        {u"two words", u"tab\there", u" leading", u"trailing "},
        {u"a\"b", u"\"", u"\"\"", u"say \"hi\" now"},
        {u"C:\\dir\\", u"C:\\dir with blank\\", u"\\\\server\\share\\"},
        {u"a\\\\\"b", u"a\\\\\\\"b c", u"\\\"", u"\\\\\\"},
        {u"--app=https://h/p?from=app", u"--new-window"},
    };
    for (const auto& arguments : cases)
        expectRoundTrip(arguments);
}

TEST(Quoting, RandomArgumentsComeBackUnchanged) {
    // Mostly the characters that matter to the rules, some ordinary ones.
    const std::u16string alphabet = u"\\\\\\\"\"  \ta\u00e9\u65e5=,";
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> count(1, 4);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::u16string> arguments(static_cast<std::size_t>(count(random)));
        for (std::u16string& argument : arguments)
            for (int i = length(random); i > 0; --i)
                argument += alphabet[pick(random)];
        expectRoundTrip(arguments);
        if (HasFailure()) break;
    }
}

} // namespace
} // namespace e2e
