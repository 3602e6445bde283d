// Where the standard library would throw (memory ran out, a length or an index
// out of range) or the runtime must terminate, the launcher ends at once with
// status 0 and shows nothing. A probe built and linked like the launcher runs
// each such operation.
#include "process_run.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

testsupport::JobRun runProbe(const std::wstring& operation) {
    const std::wstring probe = testsupport::moduleFolder() + L"quiet-end-probe.exe";
    return testsupport::runInJob(probe, L"\"" + probe + L"\" " + operation,
                                 {testsupport::systemRootEntry()}, nullptr, 20000);
}

class QuietEnd : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(QuietEnd, EndsAtOnceWithStatusZeroAndNothingElseStarted) {
    const testsupport::JobRun run = runProbe(GetParam());
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended) << "the probe hung, as behind an error dialog";
    EXPECT_EQ(run.exitCode, 0u)
        << "2: it ran on past the failure, 3: abort(), 4: it threw, other: it crashed";
    EXPECT_EQ(run.processes, 1u) << "a crash handler or dialog process was started";
}

INSTANTIATE_TEST_SUITE_P(FailurePaths, QuietEnd,
                         ::testing::Values(L"string-length", L"vector-length", L"out-of-memory",
                                           L"allocator-size", L"allocator-overflow", L"null-text",
                                           L"out-of-range", L"terminate"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& param) {
                             std::string name;
                             for (const wchar_t* c = param.param; *c != L'\0'; ++c)
                                 name += *c == L'-' ? '_' : static_cast<char>(*c);
                             return name;
                         });

// The probe itself tells a run that goes on apart from a quiet end.
TEST(QuietEndProbe, EndsWithStatusTwoWhenNothingFails) {
    const testsupport::JobRun run = runProbe(L"nothing");
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 2u);
}

} // namespace
