/*
 * Checks how a child process request is put together, from single arguments up to what the system
 * receives. The first tests cover the pieces alone: quoting, joining, filtering the environment
 * and packing it into a block. The last one runs startChild against the in-memory FakeSystem and
 * compares the recorded ProcessRequest with the same rules applied together.
 */
#include "child_process.hpp"
#include "fake_system.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(QuoteArgument, FollowsTheWindowsArgumentRules) {
    // Quotes go round an argument only when it is empty or holds a blank or tab. Backslashes
    // double only before a quote, so one backslash and a quote become three and a quote; at the
    // end they double only if a closing quote follows.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u"\"\""},
        {u"plain", u"plain"},
        {u"url.dll,FileProtocolHandler", u"url.dll,FileProtocolHandler"},
        {u"two words", u"\"two words\""},
        {u"tab\there", u"\"tab\there\""},
        {u"C:\\Program Files\\x.exe", u"\"C:\\Program Files\\x.exe\""},
        {u"C:\\dir\\x.exe", u"C:\\dir\\x.exe"},
        {u"a\"b", u"a\\\"b"},
        {u"a\\\"b", u"a\\\\\\\"b"},
        {u"a\\\\\"b", u"a\\\\\\\\\\\"b"},
        {u"trailing\\", u"trailing\\"},
        {u"with blank\\", u"\"with blank\\\\\""},
        {u"with blank\\\\", u"\"with blank\\\\\\\\\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"\"", u"\\\""},
        {u"\\", u"\\"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(quoteArgument(argument), expected) << ::testing::PrintToString(argument);
}

TEST(BuildCommandLine, JoinsQuotedElementsWithSingleBlanks) {
    const std::vector<std::u16string> elements{
        u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
        u"--app=https://h/p?q=1", u"--new-window", u""};
    EXPECT_EQ(buildCommandLine(elements),
              u"\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" "
              u"--app=https://h/p?q=1 "
              u"--new-window \"\"");
}

TEST(ChildEnvironment, KeepsTheLastOfEachNameAtItsOwnPlace) {
    const std::vector<std::u16string> entries{
        u"=C:=C:\\work",  u"Path=C:\\one", u"A=1", u"PATH=C:\\two", u"=D:=D:\\",
        u"=C:=C:\\again", u"odd entry",    u"",    u"a=2",          u"SystemRoot=C:\\Windows"};
    // Names compare without regard to case, so a=2 displaces A=1 and SystemRoot keeps "ignored"
    // out. A leading '=' belongs to the name, which keeps =C: and =D: apart. The empty entry is
    // dropped.
    const std::vector<std::u16string> expected{u"PATH=C:\\two",  u"=D:=D:\\",
                                               u"=C:=C:\\again", u"odd entry",
                                               u"a=2",           u"SystemRoot=C:\\Windows"};
    EXPECT_EQ(childEnvironment(entries, u"ignored"), expected);
}

TEST(ChildEnvironment, AppendsSystemRootWhenNoEntryHasIt) {
    EXPECT_EQ(childEnvironment({u"A=1"}, u""),
              (std::vector<std::u16string>{u"A=1", u"SYSTEMROOT="}));
    EXPECT_EQ(childEnvironment({}, u""), (std::vector<std::u16string>{u"SYSTEMROOT="}));
    // An entry without '=' has no name, so it never counts as SYSTEMROOT.
    EXPECT_EQ(childEnvironment({u"SYSTEMROOT"}, u""),
              (std::vector<std::u16string>{u"SYSTEMROOT", u"SYSTEMROOT="}));
}

TEST(EnvironmentBlock, EndsEachEntryWithNulAndTheBlockWithAnother) {
    const std::u16string block = environmentBlock({u"A=1", u"B="});
    // The length is explicit because a plain literal would end at its first NUL: 4 + 3 units for
    // the entries and 1 for the block.
    EXPECT_EQ(block, std::u16string(u"A=1\0B=\0\0", 8));
}

TEST(StartChild, HandsTheSystemTheWholeRequest) {
    testing::FakeSystem system;
    system.setVariable(u"Path", u"C:\\one");
    system.setVariable(u"PATH", u"C:\\two");
    system.setVariable(u"SystemRoot", u"C:\\Windows");
    const std::vector<std::u16string> arguments{u"first arg", u"second"};

    EXPECT_TRUE(startChild(system, u"prog", u"C:\\bin\\prog.exe", arguments, true));

    ASSERT_EQ(system.processes.size(), 1u);
    const ProcessRequest& request = system.processes[0];
    EXPECT_EQ(request.applicationName, u"C:\\bin\\prog.exe");
    EXPECT_EQ(request.commandLine, u"prog \"first arg\" second");
    // Path was set first and lost to PATH. The count is 12 + 22 units with their NULs, plus the
    // final one.
    EXPECT_EQ(request.environmentBlock,
              std::u16string(u"PATH=C:\\two\0SystemRoot=C:\\Windows\0\0", 35));
    EXPECT_TRUE(request.hiddenWindow);

    // The fake records refused requests too, so the next call may reallocate processes; request
    // must not be read after it.
    system.refuseProcess.insert(u"C:\\bin\\prog.exe");
    EXPECT_FALSE(startChild(system, u"prog", u"C:\\bin\\prog.exe", arguments, false));
}

} // namespace
} // namespace launcher
