// The rundll32 lookup through links: a link is found like the file it leads
// to, and started by its own name. Under Wine the links are Linux ones, which
// Wine follows; on Windows symbolic links and junctions.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

struct LinkCase {
    const char* name;
    std::wstring standIn; // below the test folder, as are the two below
    std::wstring link;
    std::wstring target;
    std::wstring path; // "{root}" stands for the test folder
    std::wstring started;
    LinkKind kind;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LookupThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LookupThroughLinks, FindsRundll32AndStartsItByThePathFound) {
    const LinkCase& c = GetParam();
    const fs::path root = freshFolder();
    placeStandIn(root / c.standIn);
    if (!makeLink(root / c.link, root / c.target, c.kind)) return;
    createFolders(root / L"work");
    const std::wstring path = withRoot(c.path, root);

    const LauncherRun run =
        runLauncher(baseEnvironment(root / L"Program Files", root / L"Program Files (x86)", path),
                    root / L"work");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.processes, 2u);
    // The stand-in records next to the name it was started by.
    const std::vector<Record> records = recordsOf(root / c.started);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].field(L"application"), (root / c.started).wstring());
    EXPECT_EQ(records[0].field(L"commandLine"),
              L"rundll32 url.dll,FileProtocolHandler " + appUrl());
}

const LinkCase linkCases[] = {
    {"file_link_on_path", L"elsewhere\\stand-in.exe", L"bin\\rundll32.exe",
     L"elsewhere\\stand-in.exe", L"{root}\\bin", L"bin\\rundll32.exe", LinkKind::symbolic},
    {"path_entry_is_a_folder_link", L"elsewhere\\rundll32.exe", L"bin", L"elsewhere",
     L"{root}\\bin", L"bin\\rundll32.exe", LinkKind::symbolic},
    {"path_entry_is_a_junction", L"elsewhere\\rundll32.exe", L"bin", L"elsewhere", L"{root}\\bin",
     L"bin\\rundll32.exe", LinkKind::junction},
    {"path_entry_below_a_junction", L"elsewhere\\sub\\rundll32.exe", L"bin", L"elsewhere",
     L"{root}\\bin\\sub", L"bin\\sub\\rundll32.exe", LinkKind::junction},
};

INSTANTIATE_TEST_SUITE_P(Links, LookupThroughLinks, ::testing::ValuesIn(linkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& param) {
                             return param.param.name;
                         });

} // namespace
} // namespace e2e
