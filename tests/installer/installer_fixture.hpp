// What every case of installer-e2e shares: the product's names, the paths of
// an installation in the current user's profile, the uninstall entry read
// from the registry, setup.exe and the uninstaller started and waited for
// through a job object, what holds a file while they run, and the fixture
// that leaves the user's profile as it found it. The program's own options
// (--setup=, --older-setup=, --older-exe=, --notices=, --full-drive=) land in
// the variables below.
#pragma once

#include "e2e_support.hpp"
#include "process_run.hpp"
#include "product.hpp"
#include "win32_handle.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace installer_e2e {

namespace fs = std::filesystem;
using e2e::pathExists;
using e2e::readFile;
using launcher::Handle;

// From product.json, as the build derives them (generated/product.hpp).
inline std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}
inline const std::wstring product = wide(launcher::installed::productName);
inline const std::wstring company = wide(launcher::installed::companyName);
inline const std::wstring version = wide(launcher::installed::version);
inline const std::wstring shortcutName = wide(launcher::shortcutFileName);
inline const std::wstring entryKey = wide(launcher::installed::uninstallKey);
inline const std::wstring exeName = wide(launcher::installed::exeName);
inline const std::wstring uninstallerName = wide(launcher::installed::uninstallerName);
inline const std::wstring noticesName = wide(launcher::installed::noticesName);
inline const std::wstring setupLogName = wide(launcher::installed::setupLog);
inline const std::wstring setupLockName = wide(launcher::installed::setupLock);
inline constexpr DWORD exitFailed = launcher::installed::exitFailed;
inline constexpr DWORD exitAlreadyRunning = launcher::installed::exitAlreadyRunning;
inline constexpr DWORD exitNewerInstalled = launcher::installed::exitNewerInstalled;
inline constexpr DWORD runTimeoutMs = 60000;

// From the command line.
extern std::wstring setupExe;
extern std::wstring olderSetupExe;
extern std::wstring olderVersion; // read from the older setup.exe's version resource
extern bool installedAtStart;
// A drive of its own that a case may fill up ("Q:"); empty when not given.
extern std::wstring fullDrive;
// What the build gave the setups to pack: the older one's exe and the
// notices; each empty when not given (the kit carries neither), and then
// not compared with.
extern std::wstring olderExeFile;
extern std::wstring noticesFile;

std::wstring environmentVariable(const wchar_t* name);
fs::path localAppData();
// The Desktop the shell shows, which may be elsewhere than the profile's
// (redirected, as OneDrive does); empty when it names none.
fs::path shellDesktop();
fs::path installFolder();
// USERPROFILE of this process: the profile the shortcut files go to, unless
// a case hands the runs one of its own.
fs::path userProfile();
fs::path desktopShortcut(const fs::path& profile = userProfile());
fs::path startMenuPrograms(const fs::path& profile = userProfile());
fs::path startMenuShortcut(const fs::path& profile = userProfile());

// "major.minor.patch" of a file's fixed version information; empty without one.
std::wstring fileVersion(const fs::path& file);

// The entry's values by name, each as its type and data ("REG_SZ text",
// "REG_DWORD 1"); empty when there is no entry.
using Values = std::map<std::wstring, std::wstring>;
Values entryValues();
bool entryExists();
std::wstring text(const std::wstring& value);
std::wstring number(DWORD value);

// Today's local date as yyyymmdd.
std::wstring today();

std::uint64_t fileSize(const fs::path& file);
DWORD kib(const fs::path& file);

// The files of a folder by name, each as its size and a hash of its bytes.
std::map<std::wstring, std::wstring> folderFiles(const fs::path& folder);
std::vector<std::wstring> namesIn(const fs::path& folder);

// What an installation leaves: the entry and the install folder's files.
struct Snapshot {
    Values entry;
    std::map<std::wstring, std::wstring> files;
};
Snapshot snapshot();
void expectUnchanged(const Snapshot& before, const char* what);

// This process's environment with both program folders pointing at `folder`:
// a launcher started by setup.exe finds the browser stand-in there, and
// nothing real opens. USERPROFILE is `profile` when one is given.
std::wstring environmentBlock(const fs::path& programFolder, const fs::path& profile = {});

// A program started suspended in a job of its own, so that whatever it
// starts (the uninstaller's copy of itself, a launcher and its browser) is
// waited for as well.
class Started {
public:
    Started(const std::wstring& application, std::wstring commandLine,
            const std::wstring& environment);

    void resume();

    // The program's exit code, once it and everything it started have ended;
    // ~0 when it did not start or did not end in time.
    DWORD finish();

    DWORD processes() const { return processes_; } // the job saw, the program included
    HANDLE process() const { return process_.get(); }

private:
    // The image of each process still in the job.
    std::wstring stillRunning() const;

    Handle job_, process_, thread_;
    DWORD processes_ = 0;
};

std::wstring inQuotes(const std::wstring& path);

// A file of the user's as it stood, put back as it was when the case ends.
class KeptFile {
public:
    explicit KeptFile(fs::path path);
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile();

private:
    bool existed() const { return attributes_ != INVALID_FILE_ATTRIBUTES; }
    fs::path path_;
    DWORD attributes_;
    std::string bytes_;
};

// What holds a file, or the lock, while setup.exe or the uninstaller runs,
// as other programs on a real machine do: a reader with delete sharing (virus
// scanners, indexers), a reader that shares nothing but reading (an editor),
// a running launcher, or another setup (the lock's mutex owned).
enum class Hold { sharedReader, lockingReader, runningLauncher, setupLock };

// installer-holder.exe, beside this program, holding `target` (a file, or
// the mutex's name) from its construction until release().
class Holder {
public:
    Holder(Hold how, const std::wstring& target);
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }

    void release();

private:
    fs::path signal_; // there while it holds; deleted, it lets go
    Handle process_;
};

const char* holdName(Hold how);
void PrintTo(Hold how, std::ostream* out);
inline const auto bothHolds = ::testing::Values(Hold::sharedReader, Hold::runningLauncher);
std::string holdCaseName(const ::testing::TestParamInfo<Hold>& tested);

// A deny entry for the current user on the key's own access list, refusing
// it KEY_SET_VALUE; the list as it was is put back at the end.
class RefusedWrites {
public:
    explicit RefusedWrites(const std::wstring& subKey);
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
    ~RefusedWrites();

private:
    static std::vector<std::byte> currentUser();

    std::wstring subKey_;
    PACL saved_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class Installer : public ::testing::Test {
protected:
    fs::path root;                    // the case's own folder under %TEMP%
    fs::path standIn;                 // recorder.exe where the launcher looks for Edge first
    std::wstring dayBefore, dayAfter; // around the last run of setup.exe
    DWORD lastProcesses = 0;          // the last run's, the program included
    // The product's shortcut files as the user had them, put back after the
    // case's uninstall.
    std::optional<KeptFile> desktop, startMenu;
    // When set, USERPROFILE of every run: a profile of the case's own.
    fs::path profile;

    void SetUp() override;
    void TearDown() override;

    std::wstring environment() const { return environmentBlock(root, profile); }

    DWORD runSetup(const std::wstring& setup, const std::wstring& arguments);
    DWORD install() { return runSetup(setupExe, L"/S"); }
    DWORD installOlder();

    // The QuietUninstallString as a deployment tool runs it; the uninstaller
    // returns at once and runs on from a copy of itself, inside the job.
    DWORD uninstall();

    // The uninstaller run in place (_?=, last and unquoted as NSIS wants it):
    // it waits, and its exit code is its own; it cannot delete itself.
    DWORD uninstallInPlace(const fs::path& folder = installFolder());
};

// The entry that setup.exe of `shownVersion` writes for the installation in
// the default folder, measured against the files installed there.
Values expectedEntry(const std::wstring& shownVersion, const Values& actual,
                     const std::wstring& dayBefore, const std::wstring& dayAfter);

// Whether the default folder holds a whole installation of `shownVersion`:
// the entry names that version and folder, the exe and the uninstaller are
// that version's, and the notices are there. The newer version's exe must be
// the very bytes under test.
// In `folder` (/D=) when given.
::testing::AssertionResult wholeInstallation(const std::wstring& shownVersion,
                                             const fs::path& folder = installFolder());

inline const std::vector<std::wstring> installedNames = [] {
    std::vector<std::wstring> names{exeName, noticesName, uninstallerName};
    std::sort(names.begin(), names.end());
    return names;
}();

} // namespace installer_e2e
