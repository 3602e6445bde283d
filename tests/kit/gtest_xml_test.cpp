// The kit runner's pure parts: its reader of GoogleTest's XML report
// (outcomes, skip reasons, recorded properties, and reports it must refuse
// rather than count as clean), its verdict on each suite's end, and the texts
// of its summary; and its reading of a release's SHA256SUMS for /setup:.
#include "gtest_xml.hpp"
#include "kit_report.hpp"
#include "sha256sums.hpp"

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

// GoogleTest writes a failure's text as it is, in CDATA: whatever markup it
// holds is text, not the report's.
TEST(KitReport, PropertiesAreReadAndAFailuresTextIsNoMarkup) {
    const std::string properties =
        "      <properties>\n"
        "        <property name=\"summary.edge.cold_ms\" value=\"min 1 / median 2 &amp; more\"/>\n"
        "        <property name=\"note\" value=\"name=&quot;x&quot; value=&quot;y&quot;\"/>\n"
        "      </properties>\n";
    const std::string tricky =
        "    <testcase name=\"Tricky\" status=\"run\" result=\"completed\" classname=\"S\">\n"
        "      <failure message=\"a.cpp:1\" type=\"\"><![CDATA[a.cpp:1\n"
        "<property name=\"summary.fake\" value=\"no\"/></testcase>"
        "<testcase name=\"Ghost\" classname=\"S\" /><skipped message=\"x\">]]></failure>\n" +
        properties + "    </testcase>\n";
    const auto cases = kit::readReport(report(tricky + passed));
    ASSERT_TRUE(cases);
    ASSERT_EQ(cases->size(), 2u) << "a case inside a failure's text was counted";
    EXPECT_EQ((*cases)[0].outcome, kit::Outcome::failed);
    ASSERT_EQ((*cases)[0].properties.size(), 2u);
    EXPECT_EQ((*cases)[0].properties[0].name, "summary.edge.cold_ms");
    EXPECT_EQ((*cases)[0].properties[0].value, "min 1 / median 2 & more");
    EXPECT_EQ((*cases)[0].properties[1].value, "name=\"x\" value=\"y\"");
    EXPECT_EQ((*cases)[1].name, "S.Ok");
    EXPECT_TRUE((*cases)[1].properties.empty());

    // An attribute's value is never read as another attribute's name.
    const auto shadowed = kit::readReport(
        report("    <testcase name=\"X\" result=\"completed classname=\" classname=\"S\" />\n"));
    ASSERT_TRUE(shadowed);
    EXPECT_EQ(shadowed->at(0).name, "S.X");

    const std::string unclosed = "    <testcase name=\"X\" classname=\"S\">\n"
                                 "      <failure message=\"m\"><![CDATA[</testcase>\n";
    EXPECT_FALSE(kit::readReport(report(unclosed))) << "a CDATA section that is never closed";
}

kit::TestCase caseOf(kit::Outcome outcome) {
    return {"S.C", outcome, {}, {}};
}

TEST(KitVerdict, EverySuiteEndButACleanOneIsAProblem) {
    using kit::Outcome;
    const std::vector<kit::TestCase> clean = {caseOf(Outcome::passed), caseOf(Outcome::skipped)};
    const std::vector<kit::TestCase> failing = {caseOf(Outcome::passed), caseOf(Outcome::failed)};
    struct Case {
        const char* what;
        kit::SuiteEnd end;
        std::string problem;
    };
    const std::vector<Case> table = {
        {"passed", {false, 60, 0, true, clean}, ""},
        {"a case failed, GoogleTest's code", {false, 60, 1, true, failing}, ""},
        {"past its limit",
         {true, 90, 1, false, std::nullopt},
         "did not end within its time limit of 90 s"},
        {"past a limit in minutes",
         {true, 1800, 1, false, std::nullopt},
         "did not end within its time limit of 30 min"},
        {"no report",
         {false, 60, 0, false, std::nullopt},
         "exited with code 0 and wrote no report"},
        {"a report cut short",
         {false, 60, 3, true, std::nullopt},
         "exited with code 3 and its report does not parse"},
        {"a crash after a passing report",
         {false, 60, 0xC0000005, true, clean},
         "exited with code 0xC0000005 (a crash) after writing its report"},
        {"a crash after a failing report",
         {false, 60, 0xC0000409, true, failing},
         "exited with code 0xC0000409 (a crash) after writing its report"},
        {"an exit code of its own",
         {false, 60, 2, true, clean},
         "exited with code 2 after writing its report"},
        {"code 1 with nothing failed",
         {false, 60, 1, true, clean},
         "exited with code 1 though no test failed"},
        {"no tests", {false, 60, 0, true, std::vector<kit::TestCase>{}}, "ran no tests"},
    };
    for (const Case& c : table)
        EXPECT_EQ(kit::suiteProblem(c.end), c.problem) << c.what;
}

TEST(KitSummary, ASuitesBlockNamesItsFailuresSkipsAndRecordedFigures) {
    kit::SuiteResult result{"launcher", "", "", {}, true};
    result.cases.push_back({"S.Fails", kit::Outcome::failed, {}, {}});
    result.cases.push_back({"S.Skips", kit::Outcome::skipped, "needs Windows:\nno ACLs", {}});
    result.cases.push_back({"S.Times",
                            kit::Outcome::passed,
                            {},
                            {{"summary.edge.cold.added_ms", "min 3 / median 5\r\n / max 9"},
                             {"elsewhere", "not for the summary"},
                             {"summary.token", "full"}}});
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(kit::summaryOf(result), "Suite launcher: 1 passed, 1 failed, 1 skipped\n"
                                      "  failed  S.Fails\n"
                                      "  skipped S.Skips: needs Windows: no ACLs\n"
                                      "  edge.cold.added_ms = min 3 / median 5   / max 9\n"
                                      "  token = full\n");
    EXPECT_EQ(kit::suiteLine(result), "launcher      1 passed, 1 failed, 1 skipped\n");

    const kit::SuiteResult missing{"installer", "bin\\x.exe is not in the kit", "", {}, false};
    EXPECT_EQ(kit::summaryOf(missing), "Suite installer: FAILED: bin\\x.exe is not in the kit\n");
    EXPECT_EQ(kit::suiteLine(missing), "installer     FAILED: bin\\x.exe is not in the kit\n");
    EXPECT_TRUE(missing.failed());
}

TEST(KitSummary, WindowsIsNamedAsTheMachineCallsItself) {
    struct Case {
        unsigned long major, build;
        const char *type, *product, *release, *name;
    };
    const std::vector<Case> table = {
        {10, 20348, "Server", "Windows Server 2022 Datacenter", "21H2",
         "Windows Server 2022 Datacenter 21H2"},
        {10, 26100, "Server", "Windows Server 2025 Datacenter", "24H2",
         "Windows Server 2025 Datacenter 24H2"},
        {10, 20348, "Server Core", "Windows Server 2022 Standard", "",
         "Windows Server 2022 Standard"},
        // A client's ProductName says Windows 10 on Windows 11 too.
        {10, 22631, "Client", "Windows 10 Pro", "23H2", "Windows 11 23H2"},
        {10, 19045, "Client", "Windows 10 Pro", "22H2", "Windows 10 22H2"},
        {10, 19045, "", "", "", "Windows 10"},
        {6, 9600, "Client", "Windows 8.1 Pro", "", "Windows 8.1 Pro"},
    };
    for (const Case& c : table)
        EXPECT_EQ(kit::windowsName(c.major, c.build, c.type, c.product, c.release), c.name)
            << c.product << " " << c.build;
}

TEST(KitSummary, OnlyACmdStartedForTheScriptAloneIsTheRunsOwnWindow) {
    struct Case {
        const wchar_t* line; // as run-tests.cmd hands it on: without quotes
        bool own;
    };
    const std::vector<Case> table = {
        {L"C:\\WINDOWS\\system32\\cmd.exe /c C:\\Users\\Ann\\kit & (1)\\run-tests.cmd ", true},
        {L"C:\\WINDOWS\\system32\\cmd.exe /C C:\\kit\\RUN-TESTS.CMD", true},
        {L"C:\\WINDOWS\\system32\\cmd.exe ", false}, // a prompt's window
        {L"C:\\WINDOWS\\system32\\cmd.exe /D /E:ON /V:OFF /S /C CALL D:\\a\\_temp\\step.cmd",
         false},
        {L"", false},
    };
    for (const Case& c : table)
        EXPECT_EQ(kit::startedForScriptAlone(c.line, L"run-tests.cmd"), c.own)
            << std::wstring(c.line).size();
}

// The real-browser suite's timing verdict allows for the launcher's own
// cost: the median of the bench suite's launcher figure, handed on as written.
TEST(KitSummary, TheBenchSuitesLauncherMedianIsHandedOnAsWritten) {
    struct Case {
        std::string figure;
        std::optional<std::string> median;
    };
    const std::vector<Case> table = {
        {"min 200.4 / median 420.0 / max 578.3", "420.0"},
        {"min 3 / median 4 / max 5", "4"},
        {"median 420.0 / max 578.3", std::nullopt},
        {"min 200.4 / median  / max 578.3", std::nullopt},
        {"min 200.4 / median 4e2 / max 578.3", std::nullopt},
        {"min 200.4 / median 420.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : table)
        EXPECT_EQ(kit::medianOf(c.figure), c.median) << c.figure;
    const std::vector<kit::TestCase> cases = {
        {"Bench.Other", kit::Outcome::passed, "", {{"summary.bench.ratio", "0.95"}}},
        {"Bench.Run",
         kit::Outcome::passed,
         "",
         {{"summary.bench.launcher_ms", "min 1 / median 2 / max 3"}}},
    };
    EXPECT_EQ(kit::recorded(cases, "summary.bench.launcher_ms"), "min 1 / median 2 / max 3");
    EXPECT_EQ(kit::recorded(cases, "summary.bench.same_calls_alone_ms"), std::nullopt);
}

// /setup: takes the hash of setup.exe (and of the release's exe) from the
// SHA256SUMS beside it, read as `sha256sum -c` reads it.
TEST(KitSums, EachFileIsCheckedAgainstTheLineThatNamesItAsSha256sumReadsIt) {
    const std::string a(64, 'a'), b(64, 'b');
    const std::string upper = "ABCDEF" + std::string(58, '0');
    const std::string lower = "abcdef" + std::string(58, '0');
    struct Case {
        const char* what;
        std::string sums;
        std::string name;   // the file looked up
        std::string actual; // its SHA-256
        std::optional<std::string> problem;
    };
    const std::vector<Case> table = {
        {"text mode", a + "  Zorvant-1.0.0-setup.exe\n", "Zorvant-1.0.0-setup.exe", a, {}},
        {"binary mode", a + " *setup.exe\n", "setup.exe", a, {}},
        {"CR LF line ends", b + "  other.exe\r\n" + a + "  setup.exe\r\n", "setup.exe", a, {}},
        {"no line end at the end", a + "  setup.exe", "setup.exe", a, {}},
        {"upper case digits", upper + "  setup.exe\n", "setup.exe", lower, {}},
        {"a blank in the name", a + "  my setup.exe\n", "my setup.exe", a, {}},
        {"escaped backslash, line break and CR",
         "\\" + a + "  a\\\\b\\nc\\rd.exe\n",
         "a\\b\nc\rd.exe",
         a,
         {}},
        {"a backslash unescaped is the name's", a + "  a\\b.exe\n", "a\\b.exe", a, {}},
        {"a name in a folder is not the file's", a + "  winget/setup.exe\n", "setup.exe", a,
         "SHA256SUMS does not list setup.exe"},
        {"missing entry", a + "  other.exe\n", "setup.exe", a,
         "SHA256SUMS does not list setup.exe"},
        {"empty file", "", "setup.exe", a, "SHA256SUMS does not list setup.exe"},
        {"comment and malformed lines name no file",
         "# " + a + "  setup.exe\n" + a + " setup.exe\n" + a.substr(1) + "   setup.exe\n" + "\\" +
             a + "  setup\\x.exe\n",
         "setup.exe", a, "SHA256SUMS does not list setup.exe"},
        {"mismatch names both hashes", b + "  setup.exe\n", "setup.exe", a,
         "setup.exe has the SHA-256 " + a + ", SHA256SUMS lists " + b},
        {"listed twice alike", a + "  setup.exe\n" + a + " *setup.exe\n", "setup.exe", a, {}},
        {"listed twice with different hashes", a + "  setup.exe\n" + b + "  setup.exe\n",
         "setup.exe", a, "SHA256SUMS lists setup.exe twice, as " + a + " and as " + b},
    };
    for (const Case& c : table)
        EXPECT_EQ(kit::sumProblem(kit::readSums(c.sums), c.name, c.actual), c.problem) << c.what;
}

} // namespace
