// The start sequence end to end: the default-handler start, how rundll32 is
// found, and what the child receives.
#include "e2e_support.hpp"
#include "win32_handle.hpp"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <gtest/gtest.h>
#include <set>

namespace e2e {
namespace {

const std::wstring handlerLine = L"rundll32 url.dll,FileProtocolHandler ";

class StartSequence : public LauncherTest {
protected:
    fs::path system32 = rundll32.parent_path();

    // No home folder and no browser: only the default handler can start.
    std::vector<std::wstring> environment(const std::wstring& path) const {
        return baseEnvironment(programFiles, programFilesX86, path);
    }
};

TEST_F(StartSequence, HandsTheAddressToRundll32WithTheExactCommandLine) {
    const LauncherRun run = runLauncher(environment(system32.wstring()), work);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.processes, 2u);
    const std::vector<Record> records = recordsOf(system32 / L"rundll32.exe");
    ASSERT_EQ(records.size(), 1u);
    const Record& record = records[0];
    EXPECT_EQ(record.field(L"commandLine"), handlerLine + appUrl());
    EXPECT_EQ(record.field(L"application"), (system32 / L"rundll32.exe").wstring());
    EXPECT_EQ(record.field(L"currentFolder"), work.wstring());
    EXPECT_EQ(record.field(L"flags"), std::to_wstring(STARTF_USESTDHANDLES));
    EXPECT_EQ(record.field(L"showWindow"), L"0");
    expectNullStandardHandles(record);
}

TEST_F(StartSequence, IgnoresItsOwnArguments) {
    const LauncherRun run = runLauncher(environment(system32.wstring()), work,
                                        L"--app=https://elsewhere.example/ \"x y\"");
    EXPECT_EQ(run.exitCode, 0u);
    const std::vector<Record> records = recordsOf(system32 / L"rundll32.exe");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].field(L"commandLine"), handlerLine + appUrl());
}

class DanglingLinkOnTheWay : public StartSequence,
                             public ::testing::WithParamInterface<LinkKind> {};

TEST_P(DanglingLinkOnTheWay, IsPassedOver) {
    if (!makeDanglingLink(root / L"first\\rundll32.com", GetParam())) return;
    const LauncherRun run =
        runLauncher(environment((root / L"first").wstring() + L";" + system32.wstring()), work);
    EXPECT_EQ(run.processes, 2u);
    EXPECT_EQ(recordsOf(system32 / L"rundll32.exe").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, DanglingLinkOnTheWay,
                         ::testing::Values(LinkKind::symbolic, LinkKind::junction),
                         [](const ::testing::TestParamInfo<LinkKind>& param) {
                             return nameOf(param.param);
                         });

TEST_F(StartSequence, StartsNothingAndStillExitsWithZeroWhenRundll32IsNowhere) {
    const LauncherRun run = runLauncher(environment((root / L"empty").wstring()), work);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.processes, 1u);
}

// A handle that the launcher inherited from its parent stays with the
// launcher: neither rundll32 nor a browser receives it.
TEST_F(StartSequence, AHandleTheLauncherInheritedNeverReachesTheChild) {
    const std::wstring markerName = L"inherited-by-the-launcher";
    writeFile(root / markerName, "x");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const launcher::Handle handle(CreateFileW(longForm(root / markerName).c_str(), GENERIC_READ,
                                              FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle);
    std::vector<std::wstring> env = environment(system32.wstring());
    env.push_back(L"RECORDER_PROBE_HANDLE=" +
                  std::to_wstring(reinterpret_cast<std::uintptr_t>(handle.get())));

    // The probe does see the handle in a program that inherits it.
    const fs::path control = root / L"control\\recorder.exe";
    placeStandIn(control);
    runStandIn(control, env, true);
    ASSERT_EQ(recordsOf(control).size(), 1u);
    EXPECT_NE(recordsOf(control)[0].field(L"probedHandle").find(markerName), std::wstring::npos)
        << recordsOf(control)[0].field(L"probedHandle");

    // The launcher inherits it; rundll32, and then Edge, must not.
    const fs::path edge = programFilesX86 / L"Microsoft\\Edge\\Application\\msedge.exe";
    for (const fs::path& child : {rundll32, edge}) {
        if (child == edge) placeStandIn(edge);
        EXPECT_EQ(runLauncher(env, work, L"", true).processes, 2u);
        const std::vector<Record> records = recordsOf(child);
        ASSERT_EQ(records.size(), 1u) << child;
        EXPECT_EQ(records[0].field(L"probedHandle").find(markerName), std::wstring::npos)
            << child << " received " << records[0].field(L"probedHandle");
    }
}

// Paths of 248 characters or more reach the file system in extended-length
// form. Below 260 Wine's CreateProcessW still takes them as application name
// and current folder, so the whole run can be seen.
constexpr std::size_t longPath = 255;

TEST_F(StartSequence, FindsRundll32ThroughALongPathEntry) {
    const fs::path entry = folderOfLength(root, longPath - std::wstring(L"\\rundll32.exe").size());
    placeStandIn(entry / L"rundll32.exe");
    // A trailing separator and a dot element, for the normalising too.
    EXPECT_EQ(runLauncher(environment(entry.wstring() + L"\\.\\"), work).processes, 2u);
    const std::vector<Record> records = recordsOf(entry / L"rundll32.exe");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].field(L"application"), (entry / L"rundll32.exe").wstring());
    EXPECT_EQ(records[0].field(L"commandLine"), handlerLine + appUrl());
}

TEST_F(StartSequence, SearchesALongCurrentFolderToo) {
    // Short names, but with the current folder they reach the long form.
    const fs::path longWork = folderOfLength(root, 240);
    createFolders(longWork);
    // An impostor in the current folder makes the lookup fail...
    placeStandIn(longWork / L"rundll32.exe");
    EXPECT_EQ(runLauncher(environment(system32.wstring()), longWork).processes, 1u);
    EXPECT_TRUE(recordsOf(longWork / L"rundll32.exe").empty());
    EXPECT_TRUE(recordsOf(rundll32).empty());

    // ...and the same file, named again by PATH, is started by that name.
    EXPECT_EQ(runLauncher(environment(longWork.wstring()), longWork).processes, 2u);
    const std::vector<Record> records = recordsOf(longWork / L"rundll32.exe");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].field(L"application"), (longWork / L"rundll32.exe").wstring());
    EXPECT_EQ(records[0].field(L"currentFolder"), longWork.wstring());
}

// How rundll32 is looked up: each case lays out files below the test folder
// and names, relative to it, the stand-in expected to start (or none).
struct LookupCase {
    const char* name;
    std::vector<std::wstring> files; // stand-ins, each a separate file
    std::wstring currentFolder;
    std::wstring path; // "{root}" stands for the test folder
    std::vector<std::wstring> extra;
    std::wstring started; // empty: nothing may start
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheRightRundll32) {
    const LookupCase& c = GetParam();
    const fs::path root = freshFolder();
    for (const std::wstring& file : c.files)
        placeStandIn(root / file);
    createFolders(root / c.currentFolder);

    std::vector<std::wstring> environment = baseEnvironment(
        root / L"Program Files", root / L"Program Files (x86)", withRoot(c.path, root));
    environment.insert(environment.end(), c.extra.begin(), c.extra.end());
    const LauncherRun run = runLauncher(environment, root / c.currentFolder);
    EXPECT_EQ(run.exitCode, 0u);

    std::size_t started = 0;
    for (const std::wstring& file : c.files) {
        const std::vector<Record> records = recordsOf(root / file);
        started += records.size();
        if (file == c.started) {
            ASSERT_EQ(records.size(), 1u) << "expected a start of " << fs::path(file);
            EXPECT_EQ(records[0].field(L"application"), (root / c.started).wstring());
            EXPECT_EQ(records[0].field(L"commandLine"), handlerLine + appUrl());
        }
    }
    EXPECT_EQ(started, c.started.empty() ? 0u : 1u);
    EXPECT_EQ(run.processes, started + 1);
}

const LookupCase lookupCases[] = {
    {"impostor_in_current_folder_is_refused",
     {L"bin\\rundll32.exe", L"work\\rundll32.exe"},
     L"work",
     L"{root}\\bin",
     {},
     L""},
    {"same_file_through_path_is_used_by_its_path_name",
     {L"bin\\rundll32.exe"},
     L"bin",
     L"{root}\\bin",
     {},
     L"bin\\rundll32.exe"},
    {"switch_turns_the_current_folder_off",
     {L"bin\\rundll32.exe", L"work\\rundll32.exe"},
     L"work",
     L"{root}\\bin",
     {L"NoDefaultCurrentDirectoryInExePath="},
     L"bin\\rundll32.exe"},
    {"relative_entry_alone_is_refused",
     {L"bin\\rundll32.exe"},
     L"",
     L"bin",
     {L"NoDefaultCurrentDirectoryInExePath=1"},
     L""},
    {"relative_entry_confirmed_by_absolute_entry",
     {L"bin\\rundll32.exe"},
     L"",
     L"bin;.\\bin;{root}\\bin",
     {},
     L"bin\\rundll32.exe"},
    {"relative_entry_contradicted_by_absolute_entry",
     {L"other\\rundll32.exe", L"bin\\rundll32.exe"},
     L"",
     L"other;{root}\\bin",
     {},
     L""},
    {"quoted_entry_may_hold_a_semicolon",
     {L"semi;colon\\rundll32.exe"},
     L"work",
     L";;\"{root}\\semi;colon\";",
     {},
     L"semi;colon\\rundll32.exe"},
    {"quotes_inside_an_entry_are_removed",
     {L"bin\\rundll32.exe"},
     L"work",
     L"{root}\\b\"i\"n",
     {},
     L"bin\\rundll32.exe"},
    {"default_extensions_put_com_before_exe",
     {L"bin\\rundll32.exe", L"bin\\rundll32.com"},
     L"work",
     L"{root}\\bin",
     {},
     L"bin\\rundll32.com"},
    {"pathext_order_is_followed",
     {L"bin\\rundll32.com", L"bin\\rundll32.exe"},
     L"work",
     L"{root}\\bin",
     {L"PATHEXT=.EXE;.COM"},
     L"bin\\rundll32.exe"},
    {"all_extensions_in_one_place_before_the_next",
     {L"first\\rundll32.exe", L"second\\rundll32.com"},
     L"work",
     L"{root}\\first;{root}\\second",
     {},
     L"first\\rundll32.exe"},
    {"extension_missing_from_pathext_is_not_found",
     {L"bin\\rundll32.exe"},
     L"work",
     L"{root}\\bin",
     {L"PATHEXT=.COM;.BAT"},
     L""},
};

INSTANTIATE_TEST_SUITE_P(Rules, Lookup, ::testing::ValuesIn(lookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& param) {
                             return param.param.name;
                         });

TEST_F(StartSequence, PassesTheEnvironmentWithOneEntryPerName) {
    std::vector<std::wstring> entries = environment(system32.wstring() + L";");
    entries.insert(entries.begin() + 1, L"Path=" + system32.wstring());
    entries.insert(entries.end(),
                   {L"E2E_DUP=first", L"E2E_KEEP=kept", L"E2E_NONAME", L"e2e_dup=last"});
    const LauncherRun run = runLauncher(entries, work);
    EXPECT_EQ(run.exitCode, 0u);
    const std::vector<Record> records = recordsOf(system32 / L"rundll32.exe");
    ASSERT_EQ(records.size(), 1u);

    // Only the entries this test set, in the child's order (Wine adds its own
    // and moves SystemRoot).
    auto nameOf = [](const std::wstring& entry) {
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        std::transform(name.begin(), name.end(), name.begin(), ::towlower);
        return name;
    };
    std::set<std::wstring> names;
    for (const std::wstring& entry : entries)
        names.insert(nameOf(entry));
    names.erase(L"systemroot");
    std::vector<std::wstring> ours;
    for (const std::wstring& entry : records[0].environment)
        if (names.count(nameOf(entry))) ours.push_back(entry);
    const std::vector<std::wstring> expected{L"ProgramFiles=" + programFiles.wstring(),
                                             L"ProgramFiles(x86)=" + programFilesX86.wstring(),
                                             L"PATH=" + system32.wstring() + L";",
                                             L"E2E_KEEP=kept",
                                             L"E2E_NONAME",
                                             L"e2e_dup=last"};
    EXPECT_EQ(ours, expected);
}

} // namespace
} // namespace e2e
