// The Windows-side driver of the end-to-end tests: fresh folders, stand-in
// programs, and a launcher run with an exact environment block and current
// folder, counted through a job object so that every process it started is
// seen to finish.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;

// The SID of the user this runs as; empty when it cannot be read.
std::vector<BYTE> currentUserSid();

// A fresh, empty folder for the running test.
fs::path freshFolder();

// File helpers that work on paths of any length. longForm gives an absolute
// path's extended-length form (\\?\C:\x, \\?\UNC\server\x), which every
// call takes at any length; removeTree removes a link as a link, never
// following it.
std::wstring longForm(const fs::path& absolutePath);
void createFolders(const fs::path& folder);
void removeTree(const fs::path& path);
bool pathExists(const fs::path& path);
DWORD attributesOf(const fs::path& path); // INVALID_FILE_ATTRIBUTES when missing
bool isFolder(const fs::path& path);
std::vector<std::wstring> entriesIn(const fs::path& folder); // their names, "." and ".." left out

// A folder below `parent` whose full path is exactly `length` characters.
fs::path folderOfLength(const fs::path& parent, std::size_t length);

// Copies the recording stand-in to `path`, creating the folders above it.
void placeStandIn(const fs::path& path);

// The links a test can make. Under Wine a symbolic link is a Linux one
// (Wine keeps Windows links so and follows them); Wine makes no junctions.
// On Windows a symbolic link needs Developer Mode (or an administrator) and
// a junction, a link to a folder, needs nothing.
enum class LinkKind { symbolic, junction };
const char* nameOf(LinkKind kind);

// Makes `link` a link of that kind to the existing `target`. False when the
// test cannot go on: it is skipped, with the reason, or has failed.
[[nodiscard]] bool makeLink(const fs::path& link, const fs::path& target,
                            LinkKind kind = LinkKind::symbolic);

// Makes `link` a link of that kind to a target that does not exist; false as
// for makeLink.
[[nodiscard]] bool makeDanglingLink(const fs::path& link, LinkKind kind = LinkKind::symbolic);

// Removes the links made so far as links; done for each test as it ends.
void removeLinksMade();

// Checks `condition` every few milliseconds until it holds, or until
// timeoutMs have passed; whether it held. For what gives no handle to wait on.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 60000);

// The Linux name of a Windows path; empty when not running under Wine.
std::string unixName(const fs::path& path);

// Runs a Linux program (the first element, found on Linux's PATH) with the
// other elements as its arguments, waits for it and returns its exit status;
// -1 when it could not be started or did not end within a minute.
int runLinuxProgram(const std::vector<std::string>& command);

struct Record {
    std::map<std::wstring, std::wstring> fields;
    std::vector<std::wstring> environment;
    std::wstring field(const std::wstring& key) const;
};

// What each start of the stand-in at `path` recorded, in order.
std::vector<Record> recordsOf(const fs::path& standIn);

struct LauncherRun {
    bool started = false;
    DWORD error = 0; // why the launcher could not be started
    DWORD exitCode = 0;
    DWORD processes = 0; // every process of the run, the launcher included
};

// Whether HKLM\SYSTEM\CurrentControlSet\Control\FileSystem LongPathsEnabled
// is set: a long-path-aware program started now may then use plain paths of
// 260 characters and more.
bool longPathsEnabled();

// Runs the launcher with exactly these environment entries, in this current
// folder, and waits for it and for everything it started. With
// inheritHandles, the launcher inherits this process's inheritable handles.
// The launcher runs with this user's token less its groups Administrators
// and Users (they match deny entries only) and its privileges. On Windows
// that puts the machine's own browsers out of its reach: it would find them
// at their fixed places, but their folders grant those groups alone, while
// the test's folders grant the user. A browser still within reach fails the
// run before it starts. Wine ignores ACLs, and its prefix has no browser.
// With expectStart false, a launcher that cannot be started is no failure.
LauncherRun runLauncher(const std::vector<std::wstring>& environment, const fs::path& currentFolder,
                        const std::wstring& arguments = L"", bool inheritHandles = false,
                        bool expectStart = true);

// How Windows answers a start of `program`, asked as the launcher would ask
// it: by a long-path-aware program (the recording stand-in) with the
// launcher's restricted token, in the same current folder. Each answer is "0"
// when the program started, else the error; the records of those starts are
// removed.
struct StartAnswers {
    std::wstring plain;    // the name as given
    std::wstring extended; // its extended-length form, \\?\C:\...
};
StartAnswers windowsStarts(const fs::path& program, const fs::path& currentFolder);

// Runs the recording stand-in at `standIn` directly, as the launcher's parent
// would start the launcher.
void runStandIn(const fs::path& standIn, const std::vector<std::wstring>& environment,
                bool inheritHandles);

// The environment a run starts from: the two program folders (no browser in
// them unless a test puts one there) and PATH.
std::vector<std::wstring> baseEnvironment(const fs::path& programFiles,
                                          const fs::path& programFilesX86,
                                          const std::wstring& path);

// The text with each "{root}" replaced by the folder, for tables of cases
// that name paths below a test's own folder.
std::wstring withRoot(std::wstring text, const fs::path& root);

// A fresh test folder with an empty current folder ("work") and a rundll32
// stand-in in "system32", the one folder on PATH; no home folder is set.
class LauncherTest : public ::testing::Test {
protected:
    fs::path root = freshFolder();
    fs::path work = root / L"work";
    fs::path rundll32 = root / L"system32\\rundll32.exe";
    fs::path programFiles = root / L"Program Files";
    fs::path programFilesX86 = root / L"Program Files (x86)";

    void SetUp() override {
        createFolders(work);
        placeStandIn(rundll32);
    }

    std::vector<std::wstring> environment() const {
        return baseEnvironment(programFiles, programFilesX86, rundll32.parent_path().wstring());
    }
};

// The name a stand-in reads (NtQueryObject) behind a handle to the NUL
// device: Windows' device, or the Linux file Wine opens for it.
std::wstring nullDeviceName();

// Checks that the record's three standard handles are each the NUL device,
// three handles apart.
void expectNullStandardHandles(const Record& record);

// The launcher's address, the shortcut files' name and the bytes of a correct
// shortcut file, all from the product's settings.
std::wstring appUrl();
std::wstring shortcutName();
std::string shortcutBytes();

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);

} // namespace e2e
