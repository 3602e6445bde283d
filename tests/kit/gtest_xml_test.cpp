// The kit's reader of GoogleTest's XML report: outcomes, skip reasons and
// reports it must refuse rather than count as clean.
#include "gtest_xml.hpp"

#include <gtest/gtest.h>

namespace {

std::string report(const std::string& cases) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"3\" "
           "name=\"AllTests\">\n"
           "  <testsuite name=\"S\">\n" +
           cases + "  </testsuite>\n</testsuites>\n";
}

const std::string passed = "    <testcase name=\"Ok\" file=\"a.cpp\" line=\"1\" status=\"run\" "
                           "result=\"completed\" time=\"0\" classname=\"S\" />\n";
const std::string failed =
    "    <testcase name=\"Bad\" status=\"run\" result=\"completed\" classname=\"S\">\n"
    "      <failure message=\"a.cpp:9&#x0A;Expected equality\" type=\"\"><![CDATA[a.cpp:9\n"
    "Expected equality]]></failure>\n    </testcase>\n";
const std::string skipped =
    "    <testcase name=\"Later\" status=\"run\" result=\"skipped\" classname=\"S\">\n"
    "      <skipped message=\"C:\\src\\links_e2e.cpp:42&#x0A;needs Windows: Wine ignores ACLs "
    "&amp; "
    "&quot;deny&quot; &#x263A;\"><![CDATA[x]]></skipped>\n    </testcase>\n";
// A case that failed and then skipped is a failure.
const std::string failedThenSkipped =
    "    <testcase name=\"Both\" status=\"run\" result=\"skipped\" classname=\"S\">\n"
    "      <failure message=\"a.cpp:3&#x0A;no\" type=\"\"></failure>\n"
    "      <skipped message=\"a.cpp:4&#x0A;later\"></skipped>\n    </testcase>\n";
const std::string disabled = "    <testcase name=\"DISABLED_Off\" status=\"notrun\" "
                             "result=\"suppressed\" classname=\"S\" />\n";

TEST(KitReport, EachCaseHasItsOutcomeAndASkipItsReasonWithoutTheLocation) {
    const auto cases =
        kit::readReport(report(passed + failed + skipped + failedThenSkipped + disabled));
    ASSERT_TRUE(cases);
    ASSERT_EQ(cases->size(), 5u);
    EXPECT_EQ((*cases)[0].name, "S.Ok");
    EXPECT_EQ((*cases)[0].outcome, kit::Outcome::passed);
    EXPECT_EQ((*cases)[1].name, "S.Bad");
    EXPECT_EQ((*cases)[1].outcome, kit::Outcome::failed);
    EXPECT_EQ((*cases)[2].outcome, kit::Outcome::skipped);
    EXPECT_EQ((*cases)[2].reason, "needs Windows: Wine ignores ACLs & \"deny\" \xE2\x98\xBA");
    EXPECT_EQ((*cases)[3].outcome, kit::Outcome::failed);
    EXPECT_EQ((*cases)[4].outcome, kit::Outcome::skipped);
    const kit::Tally counts = kit::tally(*cases);
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 2);
    EXPECT_EQ(counts.skipped, 2);
}

TEST(KitReport, AReportCutShortOrBrokenIsNoReport) {
    const std::string whole = report(passed + failed);
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"empty", ""},
        {"cut inside a case", whole.substr(0, whole.find("<failure"))},
        {"cut before its end", whole.substr(0, whole.find("</testsuites>"))},
        {"a case not closed", report("    <testcase name=\"X\" classname=\"S\">\n")},
        {"a case without its suite", report("    <testcase name=\"X\" result=\"completed\" />\n")},
        {"an unknown entity", report("    <testcase name=\"X&nbsp;\" classname=\"S\" />\n")},
        {"a skip without its message", report("    <testcase name=\"X\" classname=\"S\">"
                                              "<skipped></skipped></testcase>\n")},
    };
    for (const auto& [what, text] : broken)
        EXPECT_FALSE(kit::readReport(text)) << what;
    ASSERT_TRUE(kit::readReport(report("")));
    EXPECT_TRUE(kit::readReport(report(""))->empty());
}

} // namespace
