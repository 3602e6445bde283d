// The test kit's runner: run-tests.cmd starts it from the kit's bin folder.
// It copies bin\ into a fresh work folder under %TEMP%, runs each suite there
// with TEMP pointing inside that folder, prints one line per suite, writes
// results\<suite>.xml (GoogleTest's own report), results\<suite>.log and
// results\summary.txt, removes the work folder (unless /keep) and exits 0 only
// when every suite ran and nothing failed. kit_report.hpp holds the verdicts.
#include "kit_report.hpp"
#include "process_run.hpp"
#include "wide_text.hpp"
#include "win32_handle.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using launcher::Handle;
using wide_text::environmentValue;
using wide_text::namesIn;
using wide_text::utf8;
using wide_text::wide;

const wchar_t* const usage =
    L"run-tests.cmd [/real-browser] [/keep] [/no-pause] [/suite-limit:SECONDS]\n"
    L"\n"
    L"Runs the launcher's and the installer's tests on this machine and writes\n"
    L"results\\<suite>.xml (JUnit XML), results\\<suite>.log and results\\summary.txt\n"
    L"beside run-tests.cmd (under %TEMP% when that folder cannot be written).\n"
    L"\n"
    L"  /real-browser  also start the machine's Edge (or Chrome) and wait for its window\n"
    L"  /keep          keep the work folder under %TEMP% for a look afterwards\n"
    L"  /no-pause      end without waiting for Enter, even in a window of its own\n"
    L"  /suite-limit:SECONDS  end a suite that runs longer (default 1800) and count it failed\n"
    L"\n"
    L"Exit code 0: every suite ran and none of its tests failed.\n";

// --- text ------------------------------------------------------------------

// Writes to the console as text of any language; to a file or pipe as UTF-8.
void print(const std::wstring& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        const std::string bytes = utf8(text);
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

std::wstring number(unsigned long long value) {
    return std::to_wstring(value);
}

// --- files -----------------------------------------------------------------

std::wstring tempFolder() {
    const DWORD size = GetTempPathW(0, nullptr);
    std::wstring path(size, L'\0');
    path.resize(GetTempPathW(size, path.data()));
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes a tree whose files are plain or read-only; links are removed, not
// followed. Tests remove the links and deny entries they made themselves:
// what stays is reported by the caller.
void removeTree(const std::wstring& path) {
    const std::wstring target = path.size() >= MAX_PATH ? L"\\\\?\\" + path : path;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(target.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        for (const std::wstring& name : namesIn(target))
            removeTree(path + L"\\" + name);
    RemoveDirectoryW(target.c_str());
}

bool writeText(const std::wstring& path, const std::string& text) {
    const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

std::optional<std::string> readText(const std::wstring& path) {
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1LL << 30))
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
        return std::nullopt;
    text.resize(read);
    return text;
}

// A new folder named `stem`-<process>-<n> in `parent`.
std::wstring newFolder(const std::wstring& parent, const std::wstring& stem) {
    for (unsigned n = 1; n < 10000; ++n) {
        const std::wstring path =
            parent + L"\\" + stem + L"-" + number(GetCurrentProcessId()) + L"-" + number(n);
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

// results\ beside run-tests.cmd when a file can be made there.
bool writableFolder(const std::wstring& folder) {
    if (!isFolder(folder) && !CreateDirectoryW(folder.c_str(), nullptr)) return false;
    const std::wstring probe = folder + L"\\.probe-" + number(GetCurrentProcessId());
    const Handle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return static_cast<bool>(file);
}

// --- the machine -------------------------------------------------------------

std::optional<DWORD> registryNumber(HKEY root, const wchar_t* key, const wchar_t* value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueW(root, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
    DWORD size = 0;
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return {};
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

template <typename Function>
Function ntdllFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

std::string windowsVersion() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const auto get = ntdllFunction<RtlGetVersion>("RtlGetVersion");
    if (!get || get(&info) != 0) return "unknown";
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::optional<DWORD> ubr = registryNumber(HKEY_LOCAL_MACHINE, key, L"UBR");
    const std::string name =
        kit::windowsName(info.dwMajorVersion, info.dwBuildNumber,
                         utf8(registryText(HKEY_LOCAL_MACHINE, key, L"InstallationType")),
                         utf8(registryText(HKEY_LOCAL_MACHINE, key, L"ProductName")),
                         utf8(registryText(HKEY_LOCAL_MACHINE, key, L"DisplayVersion")));
    return utf8(number(info.dwMajorVersion) + L"." + number(info.dwMinorVersion) + L"." +
                number(info.dwBuildNumber) + (ubr ? L"." + number(*ubr) : L"")) +
           " (" + name + ")";
}

// Wine is known by the export its ntdll alone has.
const char* wineVersion() {
    using WineGetVersion = const char*(CDECL*)();
    const auto get = ntdllFunction<WineGetVersion>("wine_get_version");
    return get ? get() : nullptr;
}

// Under Wine: whether this process runs with Linux's random address layout,
// read from its personality (ADDR_NO_RANDOMIZE, 0x0040000: setarch -R sets
// it, and Wine's processes take it from the session they run in); unknown
// when that cannot be read. Debian's Wine has no preloader, and with the
// random layout about one start in a few thousand fails with error 1359.
enum class Layout { unknown, fixed, random };

Layout addressLayout() {
    using DosFileName = WCHAR*(CDECL*)(const char*);
    const auto dosName = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    WCHAR* name = dosName ? dosName("/proc/self/personality") : nullptr;
    if (!name) return Layout::unknown;
    const Handle file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    HeapFree(GetProcessHeap(), 0, name);
    // The kernel reports no size for it: read what there is.
    char text[32] = {};
    DWORD read = 0;
    if (!file || !ReadFile(file.get(), text, sizeof text - 1, &read, nullptr) || read == 0)
        return Layout::unknown;
    char* end = nullptr;
    const unsigned long personality = std::strtoul(text, &end, 16);
    if (end == text) return Layout::unknown;
    return (personality & 0x0040000UL) ? Layout::fixed : Layout::random;
}

std::string underWine(const char* version, Layout layout) {
    if (!version) return "no";
    std::string text = std::string("yes, Wine ") + version;
    if (layout != Layout::unknown)
        text += layout == Layout::random ? ", random address layout" : ", fixed address layout";
    return text;
}

// Whether a shell runs in this session, and which: a double click comes
// from it, and the real-browser suite takes the ordinary token from it where
// the linked one cannot start a process.
std::string shell() {
    DWORD id = 0;
    const HWND window = GetShellWindow();
    if (!window || !GetWindowThreadProcessId(window, &id) || id == 0)
        return "none (no shell window in this session)";
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    const std::optional<std::wstring> image =
        process ? testsupport::imageOf(process.get()) : std::nullopt;
    if (!image) return "yes (process " + std::to_string(id) + ")";
    return "yes, " + utf8(*image) + " (process " + std::to_string(id) + ")";
}

std::string longPaths() {
    const std::optional<DWORD> enabled = registryNumber(
        HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled");
    if (!enabled) return "no (LongPathsEnabled is not set)";
    return *enabled == 1 ? "yes (LongPathsEnabled = 1)"
                         : "no (LongPathsEnabled = " + std::to_string(*enabled) + ")";
}

std::string developerMode() {
    const std::optional<DWORD> on = registryNumber(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock",
        L"AllowDevelopmentWithoutDevLicense");
    return on && *on == 1 ? "on" : "off";
}

struct TokenFacts {
    std::string elevated = "unknown";
    std::string type = "unknown";
};

// Whether this process runs elevated, and which kind of token it has: with
// User Account Control on, an administrator's logon has a split pair, a full
// (elevated) token and a limited one linked to it; otherwise the one token is
// the default kind.
TokenFacts token() {
    TokenFacts facts;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return facts;
    const Handle handle(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(handle.get(), TokenElevation, &elevation, sizeof elevation, &size))
        facts.elevated = elevation.TokenIsElevated ? "yes" : "no";
    TOKEN_ELEVATION_TYPE type{};
    if (GetTokenInformation(handle.get(), TokenElevationType, &type, sizeof type, &size)) {
        if (type == TokenElevationTypeDefault)
            facts.type = "default (no linked token)";
        else if (type == TokenElevationTypeFull)
            facts.type = "full (the elevated half of a split pair)";
        else if (type == TokenElevationTypeLimited)
            facts.type = "limited (the ordinary half of a split pair)";
    }
    return facts;
}

std::wstring fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return L"version unknown";
    std::vector<unsigned char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return L"version unknown";
    return number(HIWORD(info->dwFileVersionMS)) + L"." + number(LOWORD(info->dwFileVersionMS)) +
           L"." + number(HIWORD(info->dwFileVersionLS)) + L"." +
           number(LOWORD(info->dwFileVersionLS));
}

// The browser's exe: where App Paths says, else where its installers put it.
std::string browser(const wchar_t* exeName, const wchar_t* folder) {
    std::vector<std::wstring> candidates;
    const std::wstring appPaths =
        std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exeName;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::wstring path = registryText(root, appPaths.c_str(), nullptr);
        if (path.size() > 1 && path.front() == L'"' && path.back() == L'"')
            path = path.substr(1, path.size() - 2);
        if (!path.empty()) candidates.push_back(path);
    }
    for (const wchar_t* base : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        const std::wstring value = environmentValue(base);
        if (!value.empty())
            candidates.push_back(value + L"\\" + folder + L"\\Application\\" + exeName);
    }
    for (const std::wstring& path : candidates)
        if (isFile(path)) return utf8(fileVersion(path) + L" (" + path + L")");
    return "not installed";
}

// --- running a suite -----------------------------------------------------------

struct Suite {
    std::wstring name;
    std::wstring program; // in bin\ of the kit
    std::wstring arguments;
    bool realBrowser = false; // runs only with /real-browser
};

std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

// The variable that hands the real-browser suite the median of a whole
// launcher run, from the bench suite of the same run: its timing verdict
// allows for what the launcher itself costs.
const wchar_t* const launcherCostVariable = L"LAUNCHER_KIT_LAUNCHER_MS";

// This process's environment with TEMP and TMP in the work folder and, for
// the real-browser suite, the switch that lets its cases run and the
// launcher's own cost when the bench suite measured it.
testsupport::Environment childEnvironment(const std::wstring& temp, bool realBrowser,
                                          const std::wstring& launcherCost) {
    using namespace testsupport;
    Environment entries = withVariable(withVariable(ownEnvironment(), L"TEMP", temp), L"TMP", temp);
    entries = withoutVariable(withoutVariable(std::move(entries), L"LAUNCHER_TEST_REAL_BROWSER"),
                              launcherCostVariable);
    if (realBrowser)
        entries = withVariable(std::move(entries), L"LAUNCHER_TEST_REAL_BROWSER", L"1");
    if (realBrowser && !launcherCost.empty())
        entries = withVariable(std::move(entries), launcherCostVariable, launcherCost);
    return entries;
}

kit::SuiteResult runSuite(const Suite& suite, const std::wstring& kitBin,
                          const std::wstring& workBin, const std::wstring& temp,
                          const std::wstring& results, unsigned limitSeconds,
                          const std::wstring& launcherCost) {
    kit::SuiteResult result{utf8(suite.name), {}, {}, {}, false};
    const std::wstring program = workBin + L"\\" + suite.program;
    const std::wstring xml = results + L"\\" + suite.name + L".xml";
    const std::wstring log = results + L"\\" + suite.name + L".log";
    if (!isFile(kitBin + L"\\" + suite.program)) {
        result.problem = "bin\\" + utf8(suite.program) + " is not in the kit";
        return result;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const Handle output(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!output || !input) {
        result.problem = "cannot write " + utf8(log);
        return result;
    }
    std::wstring commandLine =
        quoted(program) + L" " + suite.arguments + L" " + quoted(L"--gtest_output=xml:" + xml);
    std::wstring block =
        testsupport::blockOf(childEnvironment(temp, suite.realBrowser, launcherCost));
    // Only the log and NUL reach the suite: a handle list keeps this
    // process's other inheritable handles out.
    launcher::AttributeList attributes(1);
    HANDLE inherited[] = {input.get(), output.get()};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (attributes.get() &&
        UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr)) {
        startup.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    DeleteFileW(xml.c_str());
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        block.data(), workBin.c_str(), &startup.StartupInfo, &created)) {
        result.problem = "bin\\" + utf8(suite.program) + " did not start (error " +
                         std::to_string(GetLastError()) + ")";
        return result;
    }
    const Handle process(created.hProcess);
    const Handle thread(created.hThread);
    kit::SuiteEnd end;
    end.timeLimit = limitSeconds;
    if (WaitForSingleObject(process.get(), limitSeconds * 1000) != WAIT_OBJECT_0) {
        end.timedOut = true;
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    end.exitCode = exitCode;
    result.ran = true;
    const std::optional<std::string> text = readText(xml);
    end.reportWritten = text.has_value();
    if (text) end.cases = kit::readReport(*text);
    if (end.cases) result.cases = *end.cases;
    result.problem = kit::suiteProblem(end);
    return result;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_s(&parts, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Started by a double click, the console window is this run's alone (cmd
// and this program) and closes when it ends: wait for Enter first.
// run-tests.cmd hands over cmd's command line (KIT_CMDLINE) and its own name
// (KIT_SCRIPT); from PowerShell, cmd names the script too, but the console
// then has a third process. A run started with other credentials
// (CreateProcessWithLogonW, behind PowerShell's Start-Process -Credential)
// always gets a console of its own and the same kind of cmd line, and looks
// the same: a caller that is no person at a window passes /no-pause.
bool ownWindow() {
    DWORD processes[4];
    DWORD mode = 0;
    return kit::startedForScriptAlone(environmentValue(L"KIT_CMDLINE"),
                                      environmentValue(L"KIT_SCRIPT")) &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleProcessList(processes, 4) <= 2;
}

void holdWindowOpen(bool noPause) {
    if (noPause || !ownWindow()) return;
    print(L"Press Enter to close this window.\n");
    wchar_t buffer[16];
    DWORD read = 0;
    ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), buffer, 16, &read, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool keep = false;
    bool noPause = false;
    bool realBrowser = false;
    unsigned limitSeconds = 30 * 60;
    const std::wstring limitSwitch = L"/suite-limit:";
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (_wcsicmp(argument.c_str(), L"/keep") == 0)
            keep = true;
        else if (_wcsicmp(argument.c_str(), L"/no-pause") == 0)
            noPause = true;
        else if (_wcsnicmp(argument.c_str(), limitSwitch.c_str(), limitSwitch.size()) == 0 &&
                 argument.size() > limitSwitch.size() &&
                 argument.size() <= limitSwitch.size() + 6 &&
                 argument.find_first_not_of(L"0123456789", limitSwitch.size()) ==
                     std::wstring::npos)
            limitSeconds = static_cast<unsigned>(std::stoul(argument.substr(limitSwitch.size())));
        else if (_wcsicmp(argument.c_str(), L"/real-browser") == 0)
            realBrowser = true;
        else if (argument == L"/?" || argument == L"-h" || argument == L"--help") {
            print(usage);
            return 0;
        } else {
            print(L"Unknown argument: " + argument + L"\n\n" + usage);
            return 2;
        }
    }

    std::wstring kitBin = testsupport::moduleFolder();
    kitBin.pop_back();
    const std::wstring kitRoot = kitBin.substr(0, kitBin.find_last_of(L'\\'));

    const std::wstring work = newFolder(tempFolder(), L"launcher-kit");
    if (work.empty()) {
        print(L"Cannot make a work folder in " + tempFolder() + L"\n");
        return 1;
    }
    const std::wstring workBin = work + L"\\bin";
    const std::wstring temp = work + L"\\temp";
    CreateDirectoryW(workBin.c_str(), nullptr);
    CreateDirectoryW(temp.c_str(), nullptr);
    for (const std::wstring& name : namesIn(kitBin))
        if (!CopyFileW((kitBin + L"\\" + name).c_str(), (workBin + L"\\" + name).c_str(), FALSE))
            print(L"Cannot copy bin\\" + name + L" to " + workBin + L"\n");

    std::wstring results = kitRoot + L"\\results";
    if (!writableFolder(results)) {
        const std::wstring beside = results;
        results = newFolder(tempFolder(), L"launcher-kit-results");
        print(beside + L" cannot be written: the results go to " + results + L"\n");
    }
    for (const std::wstring& name : namesIn(results))
        if (name == L"summary.txt" || name.ends_with(L".xml") || name.ends_with(L".log"))
            DeleteFileW((results + L"\\" + name).c_str());

    const TokenFacts facts = token();
    const char* const wine = wineVersion();
    const Layout layout = wine ? addressLayout() : Layout::unknown;
    std::string summary =
        "Test kit run of " + utcNow() + "\n" + "Windows: " + windowsVersion() + "\n" +
        "Under Wine: " + underWine(wine, layout) + "\n" + "Long paths enabled: " + longPaths() +
        "\n" + "Developer Mode: " + developerMode() + "\n" + "Elevated: " + facts.elevated + "\n" +
        "Token: " + facts.type + "\n" + "Shell: " + shell() + "\n" +
        "Microsoft Edge: " + browser(L"msedge.exe", L"Microsoft\\Edge") + "\n" +
        "Google Chrome: " + browser(L"chrome.exe", L"Google\\Chrome") + "\n";
    if (layout == Layout::random)
        print(L"Wine runs with Linux's random address layout: now and then a program does not\n"
              L"start (error 1359), and UnderWine.ProgramsRunWithAFixedAddressLayout fails.\n"
              L"Start Wine with a fixed layout: setarch -R wine cmd /c run-tests.cmd\n"
              L"(docs/windows-kit.md, \"By hand under Wine\").\n");
    print(L"Work folder: " + work + L"\n");

    const std::wstring setup = quoted(L"--setup=" + workBin + L"\\setup.exe");
    const std::wstring older = quoted(L"--older-setup=" + workBin + L"\\older-setup.exe");
    const std::vector<Suite> suites = {
        {L"launcher", L"launcher-e2e.exe", L"--gtest_filter=-*Refused*:*RealBrowser*"},
        {L"refusals", L"launcher-e2e.exe", L"--gtest_filter=*Refused*"},
        {L"installer", L"installer-e2e.exe", setup + L" " + older},
        {L"bench", L"kit-bench.exe", L"", false},
        {L"real-browser", L"launcher-e2e.exe", L"--gtest_filter=*RealBrowser*", true},
    };
    bool failed = false;
    // The bench suite runs before the real-browser suite, which takes its
    // launcher median.
    std::wstring launcherCost;
    summary += "\n";
    for (const Suite& suite : suites) {
        kit::SuiteResult result{utf8(suite.name), {}, {}, {}, false};
        if (suite.realBrowser && !realBrowser)
            result.note = "run-tests.cmd /real-browser not given";
        else
            result = runSuite(suite, kitBin, workBin, temp, results, limitSeconds, launcherCost);
        if (suite.name == L"bench")
            if (const auto figure = kit::recorded(result.cases, "summary.bench.launcher_ms"))
                if (const auto median = kit::medianOf(*figure)) launcherCost = wide(*median);
        failed = failed || result.failed();
        print(wide(kit::suiteLine(result)));
        summary += kit::summaryOf(result);
    }
    summary += std::string("\nResult: ") + (failed ? "FAILED" : "PASSED") + "\n";
    if (!writeText(results + L"\\summary.txt", summary)) {
        print(L"Cannot write " + results + L"\\summary.txt\n");
        failed = true;
    }

    if (keep) {
        print(L"Kept the work folder " + work + L"\n");
    } else {
        removeTree(work);
        if (isFolder(work)) print(L"Could not remove all of " + work + L"\n");
    }
    print(std::wstring(failed ? L"FAILED" : L"PASSED") + L"; results in " + results + L"\n");
    holdWindowOpen(noPause);
    return failed ? 1 : 0;
}
