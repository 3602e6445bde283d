// The shared part of installer-e2e: see installer_fixture.hpp. The
// program's main is here too: it reads the options every case uses.
#include "installer_fixture.hpp"

#include "environment_block.hpp"

#include <aclapi.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <utility>

namespace installer_e2e {

std::wstring setupExe;
std::wstring olderSetupExe;
std::wstring olderVersion;
bool installedAtStart = false;
std::wstring fullDrive;
std::wstring olderExeFile;
std::wstring noticesFile;

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

namespace {

fs::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

} // namespace

fs::path localAppData() {
    return knownFolder(FOLDERID_LocalAppData);
}
fs::path shellDesktop() {
    return knownFolder(FOLDERID_Desktop);
}

fs::path installFolder() {
    return localAppData() / wide(launcher::installed::installFolder);
}

namespace {

template <std::size_t levels>
fs::path underProfile(fs::path path, const std::array<std::u16string_view, levels>& folder) {
    for (const std::u16string_view level : folder)
        path /= wide(level);
    return path;
}

} // namespace

fs::path userProfile() {
    return environmentVariable(L"USERPROFILE");
}
fs::path desktopShortcut(const fs::path& profile) {
    return underProfile(profile, launcher::desktopFolder) / shortcutName;
}
fs::path startMenuPrograms(const fs::path& profile) {
    return underProfile(profile, launcher::startMenuFolder);
}
fs::path startMenuShortcut(const fs::path& profile) {
    return startMenuPrograms(profile) / shortcutName;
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

namespace {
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
} // namespace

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

Snapshot snapshot() {
    return {entryValues(), folderFiles(installFolder())};
}
void expectUnchanged(const Snapshot& before, const char* what) {
    const Snapshot after = snapshot();
    EXPECT_EQ(after.entry, before.entry) << what << ": the uninstall entry changed";
    EXPECT_EQ(after.files, before.files) << what << ": the install folder changed";
}

std::wstring environmentBlock(const fs::path& programFolder, const fs::path& profile) {
    using namespace testsupport;
    Environment environment = ownEnvironment();
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)"})
        environment = withVariable(std::move(environment), name, programFolder.wstring());
    if (!profile.empty())
        environment = withVariable(std::move(environment), L"USERPROFILE", profile.wstring());
    return blockOf(environment);
}

Started::Started(const std::wstring& application, std::wstring commandLine,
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

void Started::resume() {
    if (thread_) ResumeThread(thread_.get());
}

DWORD Started::finish() {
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

std::wstring Started::stillRunning() const {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 64;
    QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr);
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
std::wstring inQuotes(const std::wstring& path) {
    return L"\"" + path + L"\"";
}

KeptFile::KeptFile(fs::path path)
    : path_(std::move(path)), attributes_(GetFileAttributesW(path_.c_str())) {
    if (existed()) bytes_ = readFile(path_);
}
KeptFile::~KeptFile() {
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path_.c_str());
    if (!existed()) return;
    e2e::writeFile(path_, bytes_);
    SetFileAttributesW(path_.c_str(), attributes_);
}
namespace {

// Each Hold's installer-holder.exe mode, its words and its case's name, in
// the order of the enum.
struct HoldNames {
    const wchar_t* mode;
    const char* shown;
    const char* caseName;
};
constexpr HoldNames holds[] = {
    {L"file", "a reader with delete sharing", "ReaderWithDeleteSharing"},
    {L"lock", "a reader that shares only reading", "LockingReader"},
    {L"run", "a running launcher", "RunningLauncher"},
    {L"mutex", "another setup's lock", "SetupLock"},
};

} // namespace

Holder::Holder(Hold how, const std::wstring& target) {
    static unsigned held = 0;
    signal_ =
        fs::temp_directory_path() / (L"installer-holder-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(++held) + L".signal");
    DeleteFileW(signal_.c_str());
    const std::wstring program = testsupport::moduleFolder() + L"installer-holder.exe";
    std::wstring commandLine = inQuotes(program) + L" " +
                               holds[static_cast<std::size_t>(how)].mode + L" " + inQuotes(target) +
                               L" " + inQuotes(signal_.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
        return;
    }
    process_ = Handle(created.hProcess);
    CloseHandle(created.hThread);
    // It makes the signal once it holds, and ends at once when it cannot.
    const bool holds = e2e::waitUntil([&] {
        return pathExists(signal_) || WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
    });
    if (!holds || !pathExists(signal_)) {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        ADD_FAILURE() << "installer-holder.exe cannot hold " << target << " as " << holdName(how)
                      << ": exit code " << code;
        release();
    }
}

void Holder::release() {
    if (!process_) return;
    DeleteFileW(signal_.c_str());
    if (WaitForSingleObject(process_.get(), runTimeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "installer-holder.exe did not let go";
        TerminateProcess(process_.get(), 1);
    }
    process_ = Handle();
}

const char* holdName(Hold how) {
    return holds[static_cast<std::size_t>(how)].shown;
}
void PrintTo(Hold how, std::ostream* out) {
    *out << holdName(how);
}
std::string holdCaseName(const ::testing::TestParamInfo<Hold>& tested) {
    return holds[static_cast<std::size_t>(tested.param)].caseName;
}

RefusedWrites::RefusedWrites(const std::wstring& subKey) : subKey_(subKey) {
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
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &saved_,
                        nullptr, &descriptor_) != ERROR_SUCCESS ||
        SetEntriesInAclW(1, &deny, saved_, &denied) != ERROR_SUCCESS ||
        SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, denied,
                        nullptr) != ERROR_SUCCESS)
        ADD_FAILURE() << "cannot put a deny entry on the entry's key";
    LocalFree(denied);
    RegCloseKey(key);
}
RefusedWrites::~RefusedWrites() {
    HKEY key = nullptr;
    if (descriptor_ &&
        RegOpenKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, saved_,
                        nullptr);
        RegCloseKey(key);
    }
    LocalFree(descriptor_);
}

std::vector<std::byte> RefusedWrites::currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    const Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    GetTokenInformation(token, TokenUser, user.data(), size, &size);
    return user;
}
void Installer::SetUp() {
    if (installedAtStart) GTEST_SKIP() << product << " is already installed for this user";
    desktop.emplace(desktopShortcut());
    startMenu.emplace(startMenuShortcut());
    ASSERT_FALSE(setupExe.empty()) << "--setup=PATH is missing";
    root = e2e::freshFolder();
    standIn = root / L"Microsoft\\Edge\\Application\\msedge.exe";
    e2e::placeStandIn(standIn);
}

void Installer::TearDown() {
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

DWORD Installer::runSetup(const std::wstring& setup, const std::wstring& arguments) {
    dayBefore = today();
    Started run(setup, inQuotes(setup) + L" " + arguments, environment());
    run.resume();
    const DWORD code = run.finish();
    dayAfter = today();
    lastProcesses = run.processes();
    return code;
}

DWORD Installer::installOlder() {
    EXPECT_FALSE(olderSetupExe.empty()) << "--older-setup=PATH is missing";
    return runSetup(olderSetupExe, L"/S");
}

DWORD Installer::uninstall() {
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

DWORD Installer::uninstallInPlace(const fs::path& folder) {
    const std::wstring program = (folder / uninstallerName).wstring();
    Started run(program, inQuotes(program) + L" /S _?=" + folder.wstring(), environment());
    run.resume();
    return run.finish();
}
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
::testing::AssertionResult wholeInstallation(const std::wstring& shownVersion,
                                             const fs::path& folder) {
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

} // namespace installer_e2e

using namespace installer_e2e;

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument.starts_with(L"--setup="))
            setupExe = argument.substr(8);
        else if (argument.starts_with(L"--older-setup="))
            olderSetupExe = argument.substr(14);
        else if (argument.starts_with(L"--full-drive="))
            fullDrive = argument.substr(13);
        else if (argument.starts_with(L"--older-exe="))
            olderExeFile = argument.substr(12);
        else if (argument.starts_with(L"--notices="))
            noticesFile = argument.substr(10);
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
