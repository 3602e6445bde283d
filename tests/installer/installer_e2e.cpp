// The installer end to end, driven from the Windows side as a user or a
// deployment tool runs it: setup.exe and the uninstaller started with
// CreateProcessW and waited for (with everything they start) through a job
// object, the uninstall entry read from the registry, the files from the
// user's own profile. The same program runs under Wine in `make test` and
// natively on Windows from the test kit:
//   installer-e2e.exe --setup=PATH --older-setup=PATH [--gtest_... flags]
// Everything happens in the current user's profile, as a real installation
// does: when the product is installed for this user already, every case
// skips; each case removes what it installed.
#include "e2e_support.hpp"
#include "process_run.hpp"
#include "product.hpp"
#include "win32_handle.hpp"

#include <aclapi.h>
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::pathExists;
using e2e::readFile;
using launcher::Handle;

// From product.json, as the build derives them (generated/product.hpp).
std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}
const std::wstring product = wide(launcher::installed::productName);
const std::wstring company = wide(launcher::installed::companyName);
const std::wstring version = wide(launcher::installed::version);
const std::wstring shortcutName = wide(launcher::shortcutFileName);
const std::wstring entryKey = wide(launcher::installed::uninstallKey);
const std::wstring exeName = wide(launcher::installed::exeName);
const std::wstring uninstallerName = wide(launcher::installed::uninstallerName);
const std::wstring noticesName = wide(launcher::installed::noticesName);
constexpr DWORD exitFailed = launcher::installed::exitFailed;
constexpr DWORD exitNewerInstalled = launcher::installed::exitNewerInstalled;
constexpr DWORD runTimeoutMs = 60000;

// From the command line.
std::wstring setupExe;
std::wstring olderSetupExe;
std::wstring olderVersion; // read from the older setup.exe's version resource
bool installedAtStart = false;

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

fs::path localAppData() {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

fs::path installFolder() {
    return localAppData() / wide(launcher::installed::installFolder);
}
template <std::size_t levels>
fs::path underProfile(const std::array<std::u16string_view, levels>& folder) {
    fs::path path(environmentVariable(L"USERPROFILE"));
    for (const std::u16string_view level : folder)
        path /= wide(level);
    return path;
}
fs::path desktopShortcut() {
    return underProfile(launcher::desktopFolder) / shortcutName;
}
fs::path startMenuPrograms() {
    return underProfile(launcher::startMenuFolder);
}
fs::path startMenuShortcut() {
    return startMenuPrograms() / shortcutName;
}

// "major.minor.patch" of a file's fixed version information; empty without one.
std::wstring fileVersion(const fs::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return L"";
    std::vector<std::byte> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        length < sizeof *info)
        return L"";
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS));
}

// The entry's values by name, each as its type and data ("REG_SZ text",
// "REG_DWORD 1"); empty when there is no entry.
using Values = std::map<std::wstring, std::wstring>;

std::wstring shown(DWORD type, const std::vector<std::byte>& data) {
    if (type == REG_SZ) {
        std::wstring text(data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        if (data.size() % sizeof(wchar_t) != 0 || text.empty() || text.back() != L'\0')
            return L"REG_SZ " + text + L" (not ended by a null)";
        text.pop_back();
        return L"REG_SZ " + text;
    }
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return L"REG_DWORD " + std::to_wstring(number);
    }
    std::wstring bytes = L"type " + std::to_wstring(type) + L":";
    for (const std::byte byte : data)
        bytes += L" " + std::to_wstring(static_cast<unsigned>(byte));
    return bytes;
}

Values entryValues() {
    Values values;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, entryKey.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS)
        return values;
    DWORD count = 0, longestName = 0, largestData = 0;
    RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                     &longestName, &largestData, nullptr, nullptr);
    for (DWORD index = 0; index < count; ++index) {
        std::wstring name(longestName + 1, L'\0');
        std::vector<std::byte> data(largestData);
        DWORD nameLength = longestName + 1, dataSize = largestData, type = 0;
        if (RegEnumValueW(opened, index, name.data(), &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS)
            continue;
        name.resize(nameLength);
        data.resize(dataSize);
        values[name] = shown(type, data);
    }
    RegCloseKey(opened);
    return values;
}

bool entryExists() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, entryKey.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

std::wstring text(const std::wstring& value) {
    return L"REG_SZ " + value;
}
std::wstring number(DWORD value) {
    return L"REG_DWORD " + std::to_wstring(value);
}

// Today's local date as yyyymmdd.
std::wstring today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[16];
    std::swprintf(date, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return date;
}

std::uint64_t fileSize(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

DWORD kib(const fs::path& file) {
    return static_cast<DWORD>((fileSize(file) + 1023) / 1024);
}

// The files of a folder by name, each as its size and a hash of its bytes.
std::map<std::wstring, std::wstring> folderFiles(const fs::path& folder) {
    std::map<std::wstring, std::wstring> files;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[name] = L"folder";
            continue;
        }
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        const std::string bytes = readFile(folder / name);
        for (const char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        files[name] = std::to_wstring(bytes.size()) + L" bytes, " + std::to_wstring(hash);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& [name, file] : folderFiles(folder))
        names.push_back(name);
    return names;
}

// What an installation leaves: the entry and the install folder's files.
struct Snapshot {
    Values entry;
    std::map<std::wstring, std::wstring> files;
};
Snapshot snapshot() {
    return {entryValues(), folderFiles(installFolder())};
}
void expectUnchanged(const Snapshot& before, const char* what) {
    const Snapshot after = snapshot();
    EXPECT_EQ(after.entry, before.entry) << what << ": the uninstall entry changed";
    EXPECT_EQ(after.files, before.files) << what << ": the install folder changed";
}

// This process's environment with both program folders pointing at `folder`:
// a launcher started by setup.exe finds the browser stand-in there, and
// nothing real opens.
std::wstring environmentBlock(const fs::path& programFolder) {
    using namespace testsupport;
    Environment environment = ownEnvironment();
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)"})
        environment = withVariable(std::move(environment), name, programFolder.wstring());
    return blockOf(environment);
}

// A program started suspended in a job of its own, so that whatever it
// starts (the uninstaller's copy of itself, a launcher and its browser) is
// waited for as well.
class Started {
public:
    Started(const std::wstring& application, std::wstring commandLine,
            const std::wstring& environment)
        : job_(CreateJobObjectW(nullptr, nullptr)) {
        std::wstring block = environment;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                            &startup, &created)) {
            ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
            return;
        }
        process_ = Handle(created.hProcess);
        thread_ = Handle(created.hThread);
        // Outside the job, what the program starts would not be waited for.
        if (!job_ || !AssignProcessToJobObject(job_.get(), process_.get())) {
            ADD_FAILURE() << "cannot run " << commandLine << " in a job: error " << GetLastError();
            TerminateProcess(process_.get(), 1);
            process_ = Handle();
            thread_ = Handle();
        }
    }

    void resume() {
        if (thread_) ResumeThread(thread_.get());
    }

    // The program's exit code, once it and everything it started have ended;
    // ~0 when it did not start or did not end in time.
    DWORD finish() {
        if (!process_) return ~DWORD{0};
        DWORD code = ~DWORD{0};
        if (WaitForSingleObject(process_.get(), runTimeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.get(), &code);
        const JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info =
            testsupport::waitForJob(job_.get(), runTimeoutMs);
        if (info.ActiveProcesses != 0) {
            ADD_FAILURE() << "processes started by the run did not end: " << stillRunning()
                          << "; ended now";
            TerminateJobObject(job_.get(), 1);
            code = ~DWORD{0};
        }
        processes_ = info.TotalProcesses;
        return code;
    }

    DWORD processes() const { return processes_; } // the job saw, the program included

private:
    // The image of each process still in the job.
    std::wstring stillRunning() const {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[63];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 64;
        QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids,
                                  nullptr);
        std::wstring images;
        for (DWORD index = 0; index < ids.list.NumberOfProcessIdsInList; ++index) {
            const Handle running(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                             static_cast<DWORD>(ids.list.ProcessIdList[index])));
            const std::optional<std::wstring> image =
                running ? testsupport::imageOf(running.get()) : std::nullopt;
            images += (images.empty() ? L"" : L", ") + image.value_or(L"?");
        }
        return images;
    }

    Handle job_, process_, thread_;
    DWORD processes_ = 0;
};

std::wstring inQuotes(const std::wstring& path) {
    return L"\"" + path + L"\"";
}

// A file of the user's as it stood, put back as it was when the case ends.
class KeptFile {
public:
    explicit KeptFile(fs::path path)
        : path_(std::move(path)), attributes_(GetFileAttributesW(path_.c_str())) {
        if (existed()) bytes_ = readFile(path_);
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile() {
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_.c_str());
        if (!existed()) return;
        e2e::writeFile(path_, bytes_);
        SetFileAttributesW(path_.c_str(), attributes_);
    }

private:
    bool existed() const { return attributes_ != INVALID_FILE_ATTRIBUTES; }
    fs::path path_;
    DWORD attributes_;
    std::string bytes_;
};

// What holds the installed exe while setup.exe or the uninstaller runs, as
// other programs on a real machine do: a reader with delete sharing (virus
// scanners, indexers), or a running launcher.
enum class Hold { sharedReader, runningLauncher };

class Holder {
public:
    Holder(Hold how, const fs::path& exe) {
        if (how == Hold::sharedReader) {
            held_ =
                Handle(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        } else {
            std::wstring commandLine = inQuotes(exe.wstring());
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION created{};
            if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr, &startup, &created)) {
                held_ = Handle(created.hProcess);
                CloseHandle(created.hThread);
                running_ = true;
            }
        }
        EXPECT_TRUE(held_) << "cannot hold " << exe << ": error " << GetLastError();
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }

    void release() {
        if (running_ && held_) {
            TerminateProcess(held_.get(), 0);
            WaitForSingleObject(held_.get(), runTimeoutMs);
        }
        held_ = Handle();
    }

private:
    Handle held_;
    bool running_ = false;
};

const char* holdName(Hold how) {
    return how == Hold::sharedReader ? "a reader with delete sharing" : "a running launcher";
}
void PrintTo(Hold how, std::ostream* out) {
    *out << holdName(how);
}
const auto bothHolds = ::testing::Values(Hold::sharedReader, Hold::runningLauncher);
std::string holdCaseName(const ::testing::TestParamInfo<Hold>& tested) {
    return tested.param == Hold::sharedReader ? "ReaderWithDeleteSharing" : "RunningLauncher";
}

// A deny entry for the current user on the key's own access list, refusing
// it KEY_SET_VALUE; the list as it was is put back at the end.
class RefusedWrites {
public:
    explicit RefusedWrites(const std::wstring& subKey) : subKey_(subKey) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, READ_CONTROL | WRITE_DAC, &key) !=
            ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open the entry's key to change its access list";
            return;
        }
        std::vector<std::byte> user = currentUser();
        EXPLICIT_ACCESSW deny{};
        deny.grfAccessPermissions = KEY_SET_VALUE;
        deny.grfAccessMode = DENY_ACCESS;
        deny.grfInheritance = NO_INHERITANCE;
        deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        deny.Trustee.TrusteeType = TRUSTEE_IS_USER;
        deny.Trustee.ptstrName =
            reinterpret_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
        PACL denied = nullptr;
        if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &saved_, nullptr, &descriptor_) != ERROR_SUCCESS ||
            SetEntriesInAclW(1, &deny, saved_, &denied) != ERROR_SUCCESS ||
            SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            denied, nullptr) != ERROR_SUCCESS)
            ADD_FAILURE() << "cannot put a deny entry on the entry's key";
        LocalFree(denied);
        RegCloseKey(key);
    }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
    ~RefusedWrites() {
        HKEY key = nullptr;
        if (descriptor_ && RegOpenKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, WRITE_DAC, &key) ==
                               ERROR_SUCCESS) {
            SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            saved_, nullptr);
            RegCloseKey(key);
        }
        LocalFree(descriptor_);
    }

private:
    static std::vector<std::byte> currentUser() {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        const Handle owned(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<std::byte> user(size);
        GetTokenInformation(token, TokenUser, user.data(), size, &size);
        return user;
    }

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

    void SetUp() override {
        if (installedAtStart) GTEST_SKIP() << product << " is already installed for this user";
        desktop.emplace(desktopShortcut());
        startMenu.emplace(startMenuShortcut());
        ASSERT_FALSE(setupExe.empty()) << "--setup=PATH is missing";
        root = e2e::freshFolder();
        standIn = root / L"Microsoft\\Edge\\Application\\msedge.exe";
        e2e::placeStandIn(standIn);
    }

    void TearDown() override {
        if (installedAtStart) return;
        // What a failed case left: removed by the uninstaller when it can,
        // and by name otherwise (never anything else in the folder).
        if (entryExists()) uninstall();
        const fs::path folder = installFolder();
        for (const std::wstring& name : {exeName, uninstallerName, noticesName}) {
            DeleteFileW((folder / name).c_str());
            DeleteFileW((folder / (name + L".new")).c_str());
            for (int aside = 0; aside <= 9; ++aside)
                DeleteFileW((folder / (name + L".old" + std::to_wstring(aside))).c_str());
        }
        RemoveDirectoryW(folder.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, entryKey.c_str());
        e2e::removeTree(root);
    }

    std::wstring environment() const { return environmentBlock(root); }

    DWORD runSetup(const std::wstring& setup, const std::wstring& arguments) {
        dayBefore = today();
        Started run(setup, inQuotes(setup) + L" " + arguments, environment());
        run.resume();
        const DWORD code = run.finish();
        dayAfter = today();
        lastProcesses = run.processes();
        return code;
    }
    DWORD install() { return runSetup(setupExe, L"/S"); }
    DWORD installOlder() {
        EXPECT_FALSE(olderSetupExe.empty()) << "--older-setup=PATH is missing";
        return runSetup(olderSetupExe, L"/S");
    }

    // The QuietUninstallString as a deployment tool runs it; the uninstaller
    // returns at once and runs on from a copy of itself, inside the job.
    DWORD uninstall() {
        const std::wstring line = entryValues()[L"QuietUninstallString"];
        const std::wstring prefix = L"REG_SZ \"", suffix = L"\" /S";
        if (line.size() <= prefix.size() + suffix.size() || !line.starts_with(prefix) ||
            !line.ends_with(suffix)) {
            ADD_FAILURE() << "QuietUninstallString is not a quoted path and /S: " << line;
            return ~DWORD{0};
        }
        const std::wstring program =
            line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        Started run(program, line.substr(prefix.size() - 1), environment());
        run.resume();
        const DWORD code = run.finish();
        lastProcesses = run.processes();
        return code;
    }

    // The uninstaller run in place (_?=, last and unquoted as NSIS wants it):
    // it waits, and its exit code is its own; it cannot delete itself.
    DWORD uninstallInPlace() {
        const std::wstring folder = installFolder().wstring();
        const std::wstring program = folder + L"\\" + uninstallerName;
        Started run(program, inQuotes(program) + L" /S _?=" + folder, environment());
        run.resume();
        return run.finish();
    }
};

// The entry that setup.exe of `shownVersion` writes for the installation in
// the default folder, measured against the files installed there.
Values expectedEntry(const std::wstring& shownVersion, const Values& actual,
                     const std::wstring& dayBefore, const std::wstring& dayAfter) {
    const std::wstring folder = installFolder().wstring();
    const auto actualValue = [&](const wchar_t* name) {
        const auto found = actual.find(name);
        return found == actual.end() ? std::wstring() : found->second;
    };
    // The day of the run; a run across midnight may show either day.
    const std::wstring day = actualValue(L"InstallDate") == text(dayBefore) ? dayBefore : dayAfter;
    // The wizard's language: the user's own when setup.exe offers one of the
    // same language (which variant is the installer's choice), else English.
    const LANGID user = GetUserDefaultUILanguage();
    const std::wstring language = actualValue(L"InstallerLanguage");
    DWORD expectedLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    if (PRIMARYLANGID(user) != LANG_ENGLISH && language.starts_with(L"REG_DWORD ")) {
        const auto shownLanguage = static_cast<LANGID>(std::stoul(language.substr(10)));
        if (PRIMARYLANGID(shownLanguage) == PRIMARYLANGID(user)) expectedLanguage = shownLanguage;
    }
    return {
        {L"DisplayName", text(product)},
        {L"DisplayVersion", text(shownVersion)},
        {L"Publisher", text(company)},
        {L"DisplayIcon", text(folder + L"\\" + exeName + L",0")},
        {L"InstallLocation", text(folder)},
        {L"UninstallString", text(inQuotes(folder + L"\\" + uninstallerName))},
        {L"QuietUninstallString", text(inQuotes(folder + L"\\" + uninstallerName) + L" /S")},
        {L"NoModify", number(1)},
        {L"NoRepair", number(1)},
        {L"EstimatedSize",
         number(kib(installFolder() / exeName) + kib(installFolder() / uninstallerName))},
        {L"InstallDate", text(day)},
        {L"URLInfoAbout", text(e2e::appUrl())},
        {L"InstallerLanguage", number(expectedLanguage)},
    };
}

// Whether the default folder holds a whole installation of `shownVersion`:
// the entry names that version and folder, the exe and the uninstaller are
// that version's, and the notices are there. The newer version's exe must be
// the very bytes under test.
::testing::AssertionResult wholeInstallation(const std::wstring& shownVersion) {
    const fs::path folder = installFolder();
    const Values entry = entryValues();
    const auto value = [&](const wchar_t* name) {
        const auto found = entry.find(name);
        return found == entry.end() ? std::wstring(L"<missing>") : found->second;
    };
    auto failure = ::testing::AssertionFailure();
    bool whole = true;
    const auto check = [&](bool good, const std::wstring& what) {
        if (!good) failure << what << "; ";
        whole = whole && good;
    };
    check(value(L"DisplayVersion") == text(shownVersion),
          L"the entry shows " + value(L"DisplayVersion"));
    check(value(L"InstallLocation") == text(folder.wstring()),
          L"the entry names " + value(L"InstallLocation"));
    check(fileVersion(folder / exeName) == shownVersion,
          L"the exe is version '" + fileVersion(folder / exeName) + L"'");
    check(fileVersion(folder / uninstallerName) == shownVersion,
          L"the uninstaller is version '" + fileVersion(folder / uninstallerName) + L"'");
    check(fileSize(folder / noticesName) > 0, L"no notices");
    if (shownVersion == version)
        check(readFile(folder / exeName) ==
                  readFile(testsupport::moduleFolder() + L"windows-launcher.exe"),
              L"the exe is not the launcher under test");
    if (whole) return ::testing::AssertionSuccess();
    return failure << "not a whole installation of " << shownVersion;
}

const std::vector<std::wstring> installedNames = [] {
    std::vector<std::wstring> names{exeName, noticesName, uninstallerName};
    std::sort(names.begin(), names.end());
    return names;
}();

struct SilentCase {
    const char* name;
    const wchar_t* arguments;
    DWORD processes;           // setup.exe, and the launcher and its browser when started
    std::size_t browserStarts; // records of the Edge stand-in
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.name;
}

class SilentInstall : public Installer, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentInstall, PutsFilesEntryAndShortcutsInPlaceAndStartsOnlyWhenAsked) {
    const SilentCase& c = GetParam();
    ASSERT_EQ(runSetup(setupExe, c.arguments), 0u);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    EXPECT_TRUE(wholeInstallation(version));
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
    EXPECT_EQ(readFile(desktopShortcut()), e2e::shortcutBytes());
    EXPECT_EQ(readFile(startMenuShortcut()), e2e::shortcutBytes());
    EXPECT_EQ(lastProcesses, c.processes);
    const std::vector<e2e::Record> records = e2e::recordsOf(standIn);
    ASSERT_EQ(records.size(), c.browserStarts);
    for (const e2e::Record& record : records)
        EXPECT_NE(record.field(L"commandLine").find(L" --app=" + e2e::appUrl() + L" "),
                  std::wstring::npos)
            << record.field(L"commandLine");
}

INSTANTIATE_TEST_SUITE_P(Runs, SilentInstall,
                         ::testing::Values(SilentCase{"Silent", L"/S", 1, 0},
                                           SilentCase{"SilentLaunch", L"/S /LAUNCH", 3, 1}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Installer, UpgradesTheOlderVersionInPlace) {
    ASSERT_EQ(installOlder(), 0u);
    ASSERT_TRUE(wholeInstallation(olderVersion));
    const std::string olderExe = readFile(installFolder() / exeName);
    ASSERT_EQ(install(), 0u);
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_NE(readFile(installFolder() / exeName), olderExe);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    const Values entry = entryValues();
    EXPECT_EQ(entry, expectedEntry(version, entry, dayBefore, dayAfter));
}

TEST_F(Installer, RefusesTheOlderVersionOverTheNewerWith1638AndChangesNothing) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    EXPECT_EQ(installOlder(), exitNewerInstalled);
    expectUnchanged(before, "a refused downgrade");
    EXPECT_TRUE(wholeInstallation(version));
}

class HeldDuringUpgrade : public Installer, public ::testing::WithParamInterface<Hold> {};

// The earlier exe is moved aside and deleted; a running one stays aside
// until the next run or the uninstaller.
TEST_P(HeldDuringUpgrade, TheUpgradeSucceedsAndTheNewVersionIsWhole) {
    ASSERT_EQ(installOlder(), 0u);
    Holder holder(GetParam(), installFolder() / exeName);
    EXPECT_EQ(install(), 0u);
    EXPECT_TRUE(wholeInstallation(version)) << "while held by " << holdName(GetParam());
    holder.release();
    EXPECT_TRUE(wholeInstallation(version)) << "once let go";
    std::vector<std::wstring> expected = installedNames;
    if (GetParam() == Hold::runningLauncher) expected.push_back(exeName + L".old0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(installFolder()), expected);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldDuringUpgrade, bothHolds, holdCaseName);

class HeldDuringUninstall : public Installer, public ::testing::WithParamInterface<Hold> {};

// A reader with delete sharing cannot keep the exe; a running launcher stops
// the uninstall with 1603, the installation whole.
TEST_P(HeldDuringUninstall, AReaderDoesNotStopItARunningLauncherDoes) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    Holder holder(GetParam(), installFolder() / exeName);
    const DWORD code = uninstallInPlace();
    holder.release();
    if (GetParam() == Hold::runningLauncher) {
        EXPECT_EQ(code, exitFailed);
        expectUnchanged(before, "an uninstall refused by a running launcher");
        EXPECT_TRUE(wholeInstallation(version));
    } else {
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(entryExists());
        // In place, the uninstaller cannot delete itself.
        EXPECT_EQ(namesIn(installFolder()), std::vector<std::wstring>{uninstallerName});
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldDuringUninstall, bothHolds, holdCaseName);

class TwoSetupsAtOnce : public Installer, public ::testing::WithParamInterface<bool> {};

// Both started suspended and let go together: one waits for the other's lock.
TEST_P(TwoSetupsAtOnce, BothSucceedAndLeaveOneWholeInstallation) {
    if (GetParam()) {
        ASSERT_EQ(installOlder(), 0u);
    }
    const std::wstring line = inQuotes(setupExe) + L" /S";
    Started first(setupExe, line, environment());
    Started second(setupExe, line, environment());
    first.resume();
    second.resume();
    EXPECT_EQ(first.finish(), 0u);
    EXPECT_EQ(second.finish(), 0u);
    EXPECT_TRUE(wholeInstallation(version));
    EXPECT_EQ(namesIn(installFolder()), installedNames);
}

INSTANTIATE_TEST_SUITE_P(Over, TwoSetupsAtOnce, ::testing::Bool(), [](const auto& tested) {
    return std::string(tested.param ? "AnOlderInstallation" : "Nothing");
});

TEST_F(Installer, UninstallLeavesNothingOfOursAndKeepsTheRest) {
    ASSERT_EQ(install(), 0u);
    // Files of the user's beside ours, named like ours.
    const std::wstring other = product + L" (other)";
    const std::vector<fs::path> kept{desktopShortcut().parent_path() / (other + L".url"),
                                     startMenuPrograms() / (other + L".url"),
                                     installFolder().parent_path() / other / L"keep.txt"};
    for (const fs::path& file : kept)
        e2e::writeFile(file, "the user's");
    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(lastProcesses, 2u) << "the uninstaller's copy of itself ran in the job";
    EXPECT_FALSE(pathExists(installFolder()));
    EXPECT_FALSE(entryExists());
    EXPECT_FALSE(pathExists(desktopShortcut()));
    EXPECT_FALSE(pathExists(startMenuShortcut()));
    for (const fs::path& file : kept) {
        EXPECT_EQ(readFile(file), "the user's") << file;
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(kept.back().parent_path().c_str());
}

// The entry cannot be written part way through an upgrade: setup.exe must put
// the earlier installation back, its entry value by value (names, types and
// data). A deny entry on the key's own access list refuses the write; Windows
// and Wine (whose server checks a key's access list) both honour it.
TEST_F(Installer, AnUpgradeRefusedTheEntryPutsTheEarlierOneBackValueByValue) {
    ASSERT_EQ(installOlder(), 0u);
    const Snapshot before = snapshot();
    ASSERT_EQ(before.entry.size(), 13u) << "the older entry's values";
    {
        const RefusedWrites refused(entryKey);
        HKEY key = nullptr;
        const LSTATUS own =
            RegOpenKeyExW(HKEY_CURRENT_USER, entryKey.c_str(), 0, KEY_SET_VALUE, &key);
        if (own == ERROR_SUCCESS) RegCloseKey(key);
        ASSERT_EQ(own, ERROR_ACCESS_DENIED)
            << "the deny entry does not refuse this test's own write";
        EXPECT_EQ(install(), exitFailed);
    }
    expectUnchanged(before, "an upgrade refused the entry");
    EXPECT_TRUE(wholeInstallation(olderVersion));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument.starts_with(L"--setup="))
            setupExe = argument.substr(8);
        else if (argument.starts_with(L"--older-setup="))
            olderSetupExe = argument.substr(14);
        else {
            std::fwprintf(stderr, L"unknown argument: %ls\n", argv[index]);
            return 2;
        }
    }
    if (!olderSetupExe.empty()) olderVersion = fileVersion(olderSetupExe);
    installedAtStart = entryExists();
    // Wine starts the desktop's process (explorer.exe) for the first program
    // of a session that asks for it; asked here, it starts outside the jobs
    // that each run is waited for in.
    GetDesktopWindow();
    return RUN_ALL_TESTS();
}
