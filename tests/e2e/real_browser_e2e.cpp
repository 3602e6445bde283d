// The launcher with the browser installed on this machine: run with this
// process's own environment (its program folders, PATH and the rest), it must
// start the Edge (or Chrome) its candidates lead to, with the app switches,
// and a window of that browser must show. These cases open a window on the
// user's desktop, so they run only when asked for.
#include "e2e_support.hpp"
#include "platform.hpp"
#include "process_run.hpp"
#include "shortcut.hpp"
#include "win32_handle.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <shellapi.h>
#include <string>
#include <tlhelp32.h>
#include <vector>
#include <windows.h>
#include <winternl.h>

namespace e2e {
namespace {

using launcher::Handle;

// How long a browser may take from the launcher's start to a visible window.
// A cold start of Edge on a busy CI machine, setting up a new profile, takes
// a few seconds; 30 s leaves room for that while a window that never shows
// still fails the case within a minute.
constexpr DWORD windowBoundMs = 30000;

// How long the launcher itself, and the start of its one process, may take.
constexpr DWORD launcherBoundMs = 30000;

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// --- The environment -------------------------------------------------------

std::vector<std::wstring> ownEnvironment() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
        entries.emplace_back(entry);
    if (block) FreeEnvironmentStringsW(block);
    return entries;
}

// The name of an entry: up to the first '=' after its first character, so
// that the hidden "=C:=C:\x" entries keep their own names.
std::wstring nameOf(const std::wstring& entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

std::optional<std::wstring> valueIn(const std::vector<std::wstring>& environment,
                                    const std::wstring& name) {
    for (const std::wstring& entry : environment)
        if (entry.size() > name.size() && samePath(nameOf(entry), name))
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// The environment with every entry of that name replaced by one new entry.
std::vector<std::wstring> withVariable(std::vector<std::wstring> environment,
                                       const std::wstring& name, const std::wstring& value) {
    std::erase_if(environment,
                  [&](const std::wstring& entry) { return samePath(nameOf(entry), name); });
    environment.push_back(name + L"=" + value);
    return environment;
}

bool requested() {
    return valueIn(ownEnvironment(), L"LAUNCHER_TEST_REAL_BROWSER") == L"1";
}

// --- Which browser the launcher must start ---------------------------------

struct Browser {
    std::wstring name;  // "Edge" or "Chrome", for messages
    std::wstring image; // the file the launcher starts
};

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The first browser that exists, in the launcher's order: Edge below
// ProgramFiles(x86), below ProgramFiles, then in the two fixed folders; then
// Chrome below ProgramFiles, below ProgramFiles(x86), then the fixed folders.
std::optional<Browser> browserIn(const std::vector<std::wstring>& environment) {
    auto folder = [&](const wchar_t* name) {
        std::wstring value = valueIn(environment, name).value_or(L"");
        while (!value.empty() && value.back() == L'\\')
            value.pop_back();
        return value;
    };
    const std::wstring x86 = folder(L"ProgramFiles(x86)");
    const std::wstring x64 = folder(L"ProgramFiles");
    const std::wstring edge = L"\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::wstring chrome = L"\\Google\\Chrome\\Application\\chrome.exe";
    const std::vector<Browser> candidates{
        {L"Edge", x86.empty() ? L"" : x86 + edge},
        {L"Edge", x64.empty() ? L"" : x64 + edge},
        {L"Edge", L"C:\\Program Files (x86)" + edge},
        {L"Edge", L"C:\\Program Files" + edge},
        {L"Chrome", x64.empty() ? L"" : x64 + chrome},
        {L"Chrome", x86.empty() ? L"" : x86 + chrome},
        {L"Chrome", L"C:\\Program Files" + chrome},
        {L"Chrome", L"C:\\Program Files (x86)" + chrome},
    };
    for (const Browser& candidate : candidates)
        if (!candidate.image.empty() && isFile(candidate.image)) return candidate;
    return std::nullopt;
}

// --- Processes --------------------------------------------------------------

std::optional<std::wstring> imageOf(HANDLE process) {
    for (DWORD size = 256;; size *= 2) {
        std::wstring image(size, L'\0');
        DWORD length = size;
        if (QueryFullProcessImageNameW(process, 0, image.data(), &length)) {
            image.resize(length);
            return image;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    }
}

std::optional<std::wstring> imageOf(DWORD id) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    return process ? imageOf(process.get()) : std::nullopt;
}

using QueryProcess = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcess queryProcess() {
    return reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
}

// The command line as the process's own block of parameters holds it, read
// from its memory: for systems without the query below (Wine).
std::optional<std::wstring> commandLineFromParameters(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (queryProcess()(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0 ||
        !ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !peb.ProcessParameters ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr))
        return std::nullopt;
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr) ||
        line.empty() || line.front() == L'\0') // not written yet
        return std::nullopt;
    return line;
}

// The command line another process of this user was started with, as its
// own GetCommandLineW gives it: asked of the system (Windows 8.1 and later),
// else read from the process.
std::optional<std::wstring> commandLineOf(HANDLE process) {
    constexpr ULONG processCommandLineInformation = 60;
    constexpr LONG invalidInfoClass = static_cast<LONG>(0xC0000003);
    ULONG size = 0;
    LONG status = queryProcess()(process, processCommandLineInformation, nullptr, 0, &size);
    if (status == invalidInfoClass) return commandLineFromParameters(process);
    while (size != 0) {
        // The answer is a UNICODE_STRING followed by the text it points to.
        std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
        ULONG needed = 0;
        status = queryProcess()(process, processCommandLineInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), &needed);
        if (status >= 0) {
            const auto* line = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            return std::wstring(line->Buffer, line->Length / sizeof(wchar_t));
        }
        if (needed <= size) return std::nullopt;
        size = needed;
    }
    return std::nullopt;
}

std::vector<std::wstring> argumentsOf(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + (arguments ? count : 0));
    LocalFree(arguments);
    return result;
}

ULONGLONG creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

ULONGLONG now() {
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

struct ProcessEntry {
    DWORD id;
    DWORD parent;
};

std::vector<ProcessEntry> runningProcesses() {
    std::vector<ProcessEntry> processes;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    return processes;
}

// Processes of this session that run the browser's image.
std::vector<DWORD> browserProcesses(const Browser& browser) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::vector<DWORD> found;
    for (const ProcessEntry& process : runningProcesses()) {
        DWORD itsSession = 0;
        const std::optional<std::wstring> image = imageOf(process.id);
        if (image && samePath(*image, browser.image) &&
            ProcessIdToSessionId(process.id, &itsSession) && itsSession == session)
            found.push_back(process.id);
    }
    return found;
}

// --- Windows ----------------------------------------------------------------

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::wstring titleOf(HWND window) {
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return title;
}

struct BrowserWindow {
    HWND handle;
    DWORD process;
    std::wstring title;
};

// --- The stand-in browser ---------------------------------------------------

// Under Wine, where no real browser is installed, the suite's own workings
// (the job, reading a started process's command line, finding its window,
// ending what the run caused) are tried on a stand-in: this very program,
// copied to Edge's place below a test folder and started by the launcher with
// the variable below in its environment. It then acts as a browser that was
// not running: it shows an app window, the way Chromium does (the startup
// request first, then a second call when that was SW_HIDE), and runs until
// it is ended. It never reaches the tests.
constexpr const wchar_t* standInVariable = L"LAUNCHER_E2E_STAND_IN_BROWSER";

[[noreturn]] void actAsBrowser() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"StandInBrowser";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"stand-in app window",
                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int request =
        (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
    ShowWindow(window, request);
    if (request == SW_HIDE) ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    ExitProcess(0);
}

[[maybe_unused]] const bool standingIn = [] {
    if (GetEnvironmentVariableW(standInVariable, nullptr, 0) != 0) actAsBrowser();
    return false;
}();

// --- The cases --------------------------------------------------------------

// One launcher run in a job of its own, and everything it caused ended at
// the end of the case, but nothing that ran before it.
class RealBrowserRun : public ::testing::Test {
protected:
    fs::path root = freshFolder();
    fs::path home = root / L"home";
    std::vector<std::wstring> environment;
    Browser browser;

    // What the run saw.
    DWORD launcherExit = STILL_ACTIVE;
    Handle started; // the one process the launcher started
    std::optional<std::wstring> startedImage, startedCommandLine;

    // Chooses the browser from the environment the launcher will get, with
    // a scratch home so that its shortcut files stay out of the user's own.
    bool prepare(std::vector<std::wstring> base) {
        createFolders(home / L"Desktop"); // the launcher makes no Desktop folder
        environment = withVariable(std::move(base), L"USERPROFILE", home.wstring());
        const std::optional<Browser> found = browserIn(environment);
        if (found) browser = *found;
        return found.has_value();
    }

    // Runs the launcher and catches the process it starts.
    void run() {
        for (const ProcessEntry& process : runningProcesses())
            runningBefore_.insert(process.id);
        const std::vector<HWND> windows = topLevelWindows();
        windowsBefore_.insert(windows.begin(), windows.end());
        startTime_ = now();

        job_ = Handle(CreateJobObjectW(nullptr, nullptr));
        port_ = Handle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        ASSERT_TRUE(job_ && port_);
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{nullptr, port_.get()};
        ASSERT_TRUE(SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation,
                                            &association, sizeof association));
        // Should this program end early, closing the job ends what it holds.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);

        const std::wstring launcherPath = testsupport::moduleFolder() + L"windows-launcher.exe";
        std::wstring commandLine = L"\"" + launcherPath + L"\"";
        std::wstring block;
        for (const std::wstring& entry : environment)
            block += entry + L'\0';
        block += L'\0';
        createFolders(root / L"work");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        ASSERT_TRUE(CreateProcessW(launcherPath.c_str(), commandLine.data(), nullptr, nullptr,
                                   FALSE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                                   block.data(), (root / L"work").c_str(), &startup, &created))
            << "the launcher could not be started";
        const Handle launcherProcess(created.hProcess);
        const Handle launcherThread(created.hThread);
        ASSERT_TRUE(AssignProcessToJobObject(job_.get(), created.hProcess));
        ResumeThread(created.hThread);

        // The launcher starts one process, the second the job sees. A browser
        // that hands the request to one already running ends within moments,
        // so its command line is read the moment it appears.
        for (const ULONGLONG deadline = GetTickCount64() + launcherBoundMs; !started;) {
            const ULONGLONG tick = GetTickCount64();
            const std::optional<DWORD> message =
                nextJobMessage(tick < deadline ? static_cast<DWORD>(deadline - tick) : 0);
            if (!message || *message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
            if (*message != JOB_OBJECT_MSG_NEW_PROCESS ||
                jobProcesses_.back() == created.dwProcessId)
                continue;
            started = Handle(
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE,
                            FALSE, jobProcesses_.back()));
            // Wine answers only once the new process has set itself up.
            for (int attempt = 0; started && attempt < 500; ++attempt) {
                if (!startedImage) startedImage = imageOf(started.get());
                if (!startedCommandLine) startedCommandLine = commandLineOf(started.get());
                if ((startedImage && startedCommandLine) ||
                    WaitForSingleObject(started.get(), 10) == WAIT_OBJECT_0)
                    break;
            }
        }
        if (WaitForSingleObject(launcherProcess.get(), launcherBoundMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(launcherProcess.get(), &launcherExit);
    }

    // Checks what the launcher did and started, against the browser chosen.
    void expectBrowserStartedWithAppSwitches() {
        EXPECT_EQ(launcherExit, 0u) << "the launcher did not end with 0 in time";
        ASSERT_TRUE(started) << "the launcher started no process";
        ASSERT_TRUE(startedImage) << "the started process ended before it could be looked at";
        ASSERT_TRUE(startedCommandLine) << "the started process's command line could not be read";
        EXPECT_TRUE(samePath(*startedImage, browser.image))
            << "started " << *startedImage << ", not " << browser.name << " at " << browser.image;
        const std::vector<std::wstring> arguments = argumentsOf(*startedCommandLine);
        ASSERT_EQ(arguments.size(), 3u) << *startedCommandLine;
        EXPECT_TRUE(samePath(arguments[0], browser.image)) << arguments[0];
        EXPECT_EQ(arguments[1], L"--app=" + appUrl());
        EXPECT_EQ(arguments[2], L"--new-window");
        const std::wstring shortcut(launcher::shortcutFileName.begin(),
                                    launcher::shortcutFileName.end());
        EXPECT_EQ(readFile(home / L"Desktop" / shortcut), shortcutBytes())
            << "the shortcut files must land in the scratch home, not the user's";
    }

    // "That browser's window": a visible, unowned top-level window of nonzero
    // size that did not exist before the run, of a process running the
    // browser's image. A browser that was running takes the request into a
    // process that ran before (its new window is then the one that counts);
    // one that was not becomes a process of the run.
    std::optional<BrowserWindow> waitForWindow() {
        for (const ULONGLONG deadline = GetTickCount64() + windowBoundMs;; Sleep(100)) {
            for (const BrowserWindow& window : newWindows())
                if (IsWindowVisible(window.handle)) return window;
            if (GetTickCount64() > deadline) return std::nullopt;
        }
    }

    // The new top-level windows of the browser that carry a caption but stay
    // hidden, for a message when no window showed.
    std::wstring hiddenCaptionedWindows() {
        std::wstring list;
        for (const BrowserWindow& window : newWindows())
            if (!IsWindowVisible(window.handle) &&
                (GetWindowLongW(window.handle, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)
                list += L" \"" + window.title + L"\"";
        return list.empty() ? L" none" : list;
    }

    void TearDown() override {
        endWhatTheRunCaused();
        removeTree(root);
    }

private:
    std::set<DWORD> runningBefore_;
    std::set<HWND> windowsBefore_;
    ULONGLONG startTime_ = 0;
    Handle job_, port_;
    std::vector<DWORD> jobProcesses_; // every process the job saw, in order

    std::optional<DWORD> nextJobMessage(DWORD timeoutMs) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (!GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, timeoutMs))
            return std::nullopt;
        if (message == JOB_OBJECT_MSG_NEW_PROCESS)
            jobProcesses_.push_back(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail)));
        return message;
    }

    std::vector<BrowserWindow> newWindows() {
        std::vector<BrowserWindow> windows;
        for (const HWND window : topLevelWindows()) {
            RECT area{};
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (windowsBefore_.count(window) || GetWindow(window, GW_OWNER) ||
                !GetWindowRect(window, &area) || area.right <= area.left || area.bottom <= area.top)
                continue;
            const std::optional<std::wstring> image = imageOf(process);
            if (image && samePath(*image, browser.image))
                windows.push_back({window, process, titleOf(window)});
        }
        return windows;
    }

    // Ends what the run caused: the processes of its job, and the processes
    // started since that descend from them or, running the browser's image,
    // from no process that ran before (a browser may relaunch itself outside
    // the job). A browser that ran before keeps running, its new children
    // included; only the window the run opened in it is closed.
    void endWhatTheRunCaused() {
        if (!job_) return;
        for (const BrowserWindow& window : newWindows())
            if (runningBefore_.count(window.process)) PostMessageW(window.handle, WM_CLOSE, 0, 0);
        while (nextJobMessage(0)) {
        }
        TerminateJobObject(job_.get(), 1);
        std::set<DWORD> caused(jobProcesses_.begin(), jobProcesses_.end());
        std::vector<Handle> outside;
        const std::vector<ProcessEntry> processes = runningProcesses();
        for (bool grew = true; grew;) {
            grew = false;
            for (const ProcessEntry& process : processes) {
                if (caused.count(process.id) || runningBefore_.count(process.id)) continue;
                Handle handle(
                    OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                                FALSE, process.id));
                if (!handle || creationTimeOf(handle.get()) < startTime_) continue;
                const std::optional<std::wstring> image = imageOf(handle.get());
                const bool fromRun = caused.count(process.parent) != 0;
                const bool browserOfNoOldProcess = image && samePath(*image, browser.image) &&
                                                   !runningBefore_.count(process.parent);
                if (!fromRun && !browserOfNoOldProcess) continue;
                caused.insert(process.id);
                outside.push_back(std::move(handle));
                grew = true;
            }
        }
        for (const Handle& process : outside)
            TerminateProcess(process.get(), 1);
        for (const Handle& process : outside)
            EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0))
                << "a process the run caused outside its job did not end";
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        for (int waited = 0; waited < 10000; waited += 50) {
            QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info,
                                      sizeof info, nullptr);
            if (info.ActiveProcesses == 0) break;
            Sleep(50);
        }
        EXPECT_EQ(info.ActiveProcesses, 0u) << "processes of the run's job did not end";
        job_ = Handle();
    }
};

// The cases themselves, shared by the installed browser and the stand-in.
class BrowserCases : public RealBrowserRun {
protected:
    void startsTheBrowserWithTheAppSwitchesAndItsWindowShows() {
        run();
        expectBrowserStartedWithAppSwitches();
        const std::optional<BrowserWindow> window = waitForWindow();
        EXPECT_TRUE(window) << "no window of " << browser.name << " showed within "
                            << windowBoundMs / 1000 << " s";
    }

    // The launcher asks for a hidden window. A browser that was running keeps
    // its own start's request; one that was not gets this one for its first
    // window, which must show all the same.
    void aBrowserThatWasNotRunningShowsItsWindow() {
        const std::vector<DWORD> running = browserProcesses(browser);
        if (!running.empty())
            GTEST_SKIP() << browser.name << " runs already in this session (" << running.size()
                         << " processes), and the test does not end what it did not start";
        run();
        expectBrowserStartedWithAppSwitches();
        const std::optional<BrowserWindow> window = waitForWindow();
        ASSERT_TRUE(window) << browser.name
                            << " was not running, was started with the hidden-window request, "
                               "and showed no window within "
                            << windowBoundMs / 1000
                            << " s; its hidden captioned windows:" << hiddenCaptionedWindows();
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitForSingleObject(started.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the started process ended: it handed the request to another, so the browser "
               "was running after all";
    }
};

// The browser installed on this machine, found through this process's own
// environment.
class RealBrowser : public BrowserCases {
protected:
    void SetUp() override {
        if (!requested()) GTEST_SKIP() << "run-tests.cmd /real-browser not given";
        if (!prepare(ownEnvironment())) GTEST_SKIP() << "neither Edge nor Chrome is installed";
    }
};

TEST_F(RealBrowser, ABrowserThatWasNotRunningShowsItsWindow) {
    aBrowserThatWasNotRunningShowsItsWindow();
}

TEST_F(RealBrowser, StartsTheBrowserWithTheAppSwitchesAndItsWindowShows) {
    startsTheBrowserWithTheAppSwitchesAndItsWindowShows();
}

// The same cases under Wine, with stand-ins for Edge and Chrome below test
// program folders.
class RealBrowserStandIn : public BrowserCases {
protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("on Windows the installed browser takes the stand-in's place");
        if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
            GTEST_SKIP() << "no X display, and Wine makes windows only on one "
                            "(tests/e2e/run-with-display.sh gives it one)";
        // As on GitHub's Windows runners: Edge in the 32-bit folder, Chrome in
        // the 64-bit one.
        const fs::path programFiles = root / L"Program Files";
        const fs::path programFilesX86 = root / L"Program Files (x86)";
        const fs::path edge = programFilesX86 / L"Microsoft\\Edge\\Application\\msedge.exe";
        const fs::path chrome = programFiles / L"Google\\Chrome\\Application\\chrome.exe";
        for (const fs::path& place : {edge, chrome}) {
            createFolders(place.parent_path());
            ASSERT_TRUE(CopyFileW(testsupport::modulePath().c_str(), place.c_str(), FALSE));
        }
        std::vector<std::wstring> base = ownEnvironment();
        base = withVariable(std::move(base), L"ProgramFiles", programFiles.wstring());
        // Wine sets a 64-bit process's ProgramFiles from ProgramW6432 when
        // there is one.
        base = withVariable(std::move(base), L"ProgramW6432", programFiles.wstring());
        base = withVariable(std::move(base), L"ProgramFiles(x86)", programFilesX86.wstring());
        ASSERT_TRUE(prepare(withVariable(std::move(base), standInVariable, L"1")));
        ASSERT_TRUE(samePath(browser.image, edge.wstring()));
    }
};

TEST_F(RealBrowserStandIn, ABrowserThatWasNotRunningShowsItsWindow) {
    aBrowserThatWasNotRunningShowsItsWindow();
}

TEST_F(RealBrowserStandIn, StartsTheBrowserWithTheAppSwitchesAndItsWindowShows) {
    startsTheBrowserWithTheAppSwitchesAndItsWindowShows();
}

} // namespace
} // namespace e2e
