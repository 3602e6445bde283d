// The driver's own clean-up: a test folder goes with everything in it, a link
// in it goes as a link, and nothing a link leads to goes with it. The links a
// test made are gone once it ends, so that whoever removes the test folders
// later (the kit's runner, with Windows' calls) meets plain files and folders.
#include "e2e_support.hpp"
#include "platform.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Whether a link is there, whether or not it leads anywhere: under Wine, which
// does not list a link that leads nowhere, as Linux sees it.
bool linkExists(const fs::path& link) {
    if (testsupport::runningUnderWine())
        return runLinuxProgram({"test", "-L", unixName(link)}) == 0;
    const DWORD attributes = GetFileAttributesW(longForm(link).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

struct Removal {
    const char* name;
    LinkKind kind;
    bool toAFolder;
};

void PrintTo(const Removal& c, std::ostream* out) {
    *out << c.name;
}

class TreeRemoval : public ::testing::TestWithParam<Removal> {};

TEST_P(TreeRemoval, RemovesALinkAsALinkAndKeepsWhatItLeadsTo) {
    const Removal& c = GetParam();
    if (testsupport::runningUnderWine() && !c.toAFolder)
        GTEST_SKIP() << "needs Windows: under Wine a link to a file shows as the file itself, so "
                        "the links a test makes are removed as it ends";
    const fs::path root = freshFolder();
    const fs::path kept = root / L"kept";
    writeFile(kept / L"file.txt", "kept");
    const fs::path tree = root / L"tree";
    writeFile(tree / L"sub\\plain.txt", "plain");
    const fs::path link = tree / L"sub\\link";
    if (!makeLink(link, c.toAFolder ? kept : kept / L"file.txt", c.kind)) return;

    removeTree(tree);
    EXPECT_FALSE(pathExists(tree));
    EXPECT_FALSE(linkExists(link));
    EXPECT_EQ(readFile(kept / L"file.txt"), "kept");
}

const Removal removals[] = {
    {"symbolic_link_to_a_folder", LinkKind::symbolic, true},
    {"symbolic_link_to_a_file", LinkKind::symbolic, false},
    {"junction", LinkKind::junction, true},
};

INSTANTIATE_TEST_SUITE_P(Links, TreeRemoval, ::testing::ValuesIn(removals),
                         [](const ::testing::TestParamInfo<Removal>& param) {
                             return param.param.name;
                         });

class LinksMade : public ::testing::TestWithParam<LinkKind> {};

// Under Wine, Windows' calls do not see a link that leads nowhere, so only
// the driver, which made it, can remove it.
TEST_P(LinksMade, GoAsTheTestEndsEvenWhenTheyLeadNowhere) {
    const fs::path root = freshFolder();
    const fs::path dangling = root / L"a\\dangling";
    const fs::path kept = root / L"kept";
    createFolders(kept);
    const fs::path leading = root / L"b\\leading";
    if (!makeDanglingLink(dangling, GetParam()) || !makeLink(leading, kept, GetParam())) return;
    ASSERT_TRUE(linkExists(dangling));
    ASSERT_TRUE(linkExists(leading));

    removeLinksMade();
    EXPECT_FALSE(linkExists(dangling));
    EXPECT_FALSE(linkExists(leading));
    EXPECT_TRUE(pathExists(kept));
    // What is left is plain, and goes with Windows' calls alone.
    EXPECT_TRUE(RemoveDirectoryW(longForm(root / L"a").c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryW(longForm(root / L"b").c_str())) << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinksMade,
                         ::testing::Values(LinkKind::symbolic, LinkKind::junction),
                         [](const ::testing::TestParamInfo<LinkKind>& param) {
                             return std::string(nameOf(param.param));
                         });

} // namespace
} // namespace e2e
