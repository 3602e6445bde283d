// Application names and current folders of 260 characters and more. Whether
// Windows starts a program by a long application name depends on
// HKLM\SYSTEM\CurrentControlSet\Control\FileSystem LongPathsEnabled, on the
// starting program's manifest (the launcher's says it is long-path aware), on
// the form of the name, and on the version of Windows; reports differ. So the
// machine decides: a control start, made as the launcher would make it, says
// what Windows does with the name, and the launcher must start the program
// exactly when Windows would. Each case records the control's answers.
#include "e2e_support.hpp"
#include "platform.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const char* const wineRefuses =
    "Wine's CreateProcessW refuses current folders of 260 characters or more";

// Where the long application name lies: a PATH entry holding rundll32, or
// the ProgramFiles(x86) folder holding Edge.
enum class Place { pathEntry, browserFolder };

struct LongName {
    const char* name;
    Place place;
    std::size_t length; // of the application name
};

void PrintTo(const LongName& c, std::ostream* out) {
    *out << c.name;
}

// "started", or why not.
std::string answerText(const std::wstring& answer) {
    if (answer == L"0") return "started";
    const std::string text = fs::path(answer).string();
    return answer.find_first_not_of(L"0123456789") == std::wstring::npos ? "refused: error " + text
                                                                         : text;
}

class LongApplicationName : public LauncherTest, public ::testing::WithParamInterface<LongName> {};

// The launcher passes the name as it found it. Where Windows starts a
// program by that name, the launcher starts it; where Windows refuses it, the
// launcher goes on as past any start that fails: to the next browser, or,
// for rundll32, the last stage, to its quiet end with nothing started.
TEST_P(LongApplicationName, StartsExactlyWhenWindowsStartsThatName) {
    const LongName& c = GetParam();
    RecordProperty("LongPathsEnabled", longPathsEnabled() ? 1 : 0);

    const std::wstring tail = c.place == Place::browserFolder
                                  ? L"\\Microsoft\\Edge\\Application\\msedge.exe"
                                  : L"\\rundll32.exe";
    const fs::path folder = folderOfLength(root, c.length - tail.size());
    const fs::path longName = folder.wstring() + tail;
    ASSERT_EQ(longName.wstring().size(), c.length);
    placeStandIn(longName);
    const fs::path nextEdge = programFiles / L"Microsoft\\Edge\\Application\\msedge.exe";
    std::vector<std::wstring> env;
    if (c.place == Place::browserFolder) {
        placeStandIn(nextEdge);
        env = baseEnvironment(programFiles, folder, rundll32.parent_path().wstring());
    } else {
        // The lookup ends at the first match: the short rundll32 after it is
        // never tried.
        env = baseEnvironment(programFiles, programFilesX86,
                              folder.wstring() + L";" + rundll32.parent_path().wstring());
    }

    const StartAnswers windows = windowsStarts(longName, work);
    const std::string property = std::string("summary.long_name.") + c.name;
    RecordProperty(property + ".plain", answerText(windows.plain));
    RecordProperty(property + ".extended", answerText(windows.extended));
    ASSERT_FALSE(windows.plain.empty()) << "the control start gave no answer";
    const bool windowsStarts = windows.plain == L"0";

    const LauncherRun run = runLauncher(env, work);
    EXPECT_EQ(run.exitCode, 0u);
    const std::vector<Record> records = recordsOf(longName);
    EXPECT_TRUE(recordsOf(rundll32).empty());
    if (windowsStarts) {
        ASSERT_EQ(records.size(), 1u) << "Windows starts the name, yet the launcher did not";
        EXPECT_EQ(records[0].field(L"application"), longName.wstring());
        EXPECT_EQ(run.processes, 2u);
        EXPECT_TRUE(recordsOf(nextEdge).empty());
    } else {
        EXPECT_TRUE(records.empty())
            << "started although Windows refuses the name: " << answerText(windows.plain);
        const bool browser = c.place == Place::browserFolder;
        EXPECT_EQ(recordsOf(nextEdge).size(), browser ? 1u : 0u);
        EXPECT_EQ(run.processes, browser ? 2u : 1u);
    }
}

const LongName longNames[] = {
    {"rundll32_of_260", Place::pathEntry, 260},
    {"rundll32_of_300", Place::pathEntry, 300},
    {"edge_of_260", Place::browserFolder, 260},
    {"edge_of_300", Place::browserFolder, 300},
};

INSTANTIATE_TEST_SUITE_P(Lengths, LongApplicationName, ::testing::ValuesIn(longNames),
                         [](const ::testing::TestParamInfo<LongName>& param) {
                             return param.param.name;
                         });

// No program starts in a current folder of 260 characters or more, whether
// long paths are enabled or not: CreateProcessW refuses the folder
// (ERROR_DIRECTORY), so the launcher never runs in one. Should Windows ever
// start it there, this case says so, and the launcher's run there must then
// be checked.
class LongCurrentFolder : public LauncherTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongCurrentFolder, WindowsStartsNoProgramInOne) {
    SKIP_UNDER_WINE(wineRefuses);
    RecordProperty("LongPathsEnabled", longPathsEnabled() ? 1 : 0);
    const fs::path folder = folderOfLength(root, GetParam());
    createFolders(folder);
    placeStandIn(folder / L"rundll32.exe");

    const LauncherRun run = runLauncher(environment(), folder, L"", false, false);
    EXPECT_FALSE(run.started) << "Windows started the launcher in a current folder of "
                              << GetParam() << " characters";
    EXPECT_EQ(run.error, DWORD{ERROR_DIRECTORY});
    EXPECT_TRUE(recordsOf(folder / L"rundll32.exe").empty());
    EXPECT_TRUE(recordsOf(rundll32).empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongCurrentFolder, ::testing::Values(260, 300));

} // namespace
} // namespace e2e
