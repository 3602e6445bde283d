// The launcher with the browser installed on this machine: run with this
// process's own environment (its program folders, PATH and the rest), it must
// start the Edge (or Chrome) its candidates lead to, with the app switches,
// and a window of that browser must show. These cases open windows on the
// user's desktop, so they run only when asked for. They also time the
// browser's start through the launcher against a direct start.
//
// Each run gives the launcher an address of its own: a copy of the launcher
// whose built-in address differs only in its path, unique to the run. What
// the run caused is then found by that address on command lines, wherever a
// browser moved the request (an elevated Chromium relaunches itself through
// the shell and exits), and exactly that is ended.
#include "child_process.hpp"
#include "e2e_support.hpp"
#include "platform.hpp"
#include "process_run.hpp"
#include "real_browser_figures.hpp"
#include "real_browser_processes.hpp"
#include "shortcut.hpp"
#include "wide_text.hpp"
#include "win32_handle.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <shellapi.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace e2e {
namespace {

using launcher::Handle;
using namespace realbrowser;

// How long a browser may take from the launcher's start to a visible window.
// A cold start of Edge on a busy CI machine, setting up a new profile, takes
// a few seconds; 30 s leaves room for that while a window that never shows
// still fails the case within a minute.
constexpr DWORD windowBoundMs = 30000;

// How long the launcher itself, and the start of its one process, may take.
constexpr DWORD launcherBoundMs = 30000;

// How long what a run caused, once ended, may take to be gone.
constexpr DWORD endBoundMs = 30000;

// --- The environment -------------------------------------------------------

using testsupport::blockOf;
using testsupport::ownEnvironment;
using testsupport::valueIn;
using testsupport::withVariable;

// The median of a whole launcher run on this machine, in milliseconds, as the
// kit's runner hands it on from the bench suite of the same run.
constexpr const wchar_t* launcherCostVariable = L"LAUNCHER_KIT_LAUNCHER_MS";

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

std::vector<std::wstring> argumentsOf(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + (arguments ? count : 0));
    LocalFree(arguments);
    return result;
}

// --- The run's own address -------------------------------------------------

std::string narrow(const std::wstring& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// The launcher's address with its path replaced by one that names this
// process and the moment, of the same length: no two runs share it, and none
// is a prefix of another.
std::wstring newAddress() {
    static unsigned issued = 0;
    const std::wstring url = appUrl();
    const std::size_t path = url.find(L'/', url.find(L"://") + 3);
    std::wstringstream tail;
    tail << L"/run-" << std::hex << GetCurrentProcessId() << L'-' << performanceCounter() << L'-'
         << ++issued << L'-';
    std::wstring text = tail.str();
    if (path == std::wstring::npos || url.size() - path < text.size()) return L"";
    text.append(url.size() - path - text.size(), L'x');
    return url.substr(0, path) + text;
}

// Copies the launcher to `copy` with `address` in place of its own address,
// everywhere the launcher holds it (the app switch and the shortcut file).
// The number of places replaced.
int copyLauncherWithAddress(const fs::path& copy, const std::wstring& address) {
    std::string bytes = readFile(testsupport::moduleFolder() + L"windows-launcher.exe");
    const std::string from = narrow(appUrl()), to = narrow(address);
    int replaced = 0;
    for (std::size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += to.size()) {
        bytes.replace(at, from.size(), to);
        ++replaced;
    }
    writeFile(copy, bytes);
    return replaced;
}

std::string shortcutBytesFor(const std::wstring& address) {
    std::string bytes = shortcutBytes();
    const std::string from = narrow(appUrl());
    for (std::size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += from.size())
        bytes.replace(at, from.size(), narrow(address));
    return bytes;
}

// --- The stand-in browser ---------------------------------------------------

// Under Wine, where no real browser is installed, the suite's own workings
// (the token, reading a started process's command line, finding its window,
// ending what the run caused, the timing) are tried on a stand-in: this very
// program, copied to Edge's place below a test folder and started with the
// variable below in its environment. It then acts as Chromium does:
// - started with the full token of a split pair, it starts itself again
//   through the shell, with the same command line and --do-not-de-elevate,
//   and exits at once;
// - when a stand-in of the same file runs already, it hands the request to
//   it and exits; that one opens the new window;
// - else it shows an app window (the startup request first, then a second
//   call when that was SW_HIDE) and runs until it is ended.
// A window shows only after the time the second variable names, if any. It
// never reaches the tests.
constexpr const wchar_t* standInVariable = L"LAUNCHER_E2E_STAND_IN_BROWSER";
constexpr const wchar_t* standInShowsAfterVariable = L"LAUNCHER_E2E_STAND_IN_SHOWS_AFTER_MS";
constexpr const wchar_t* doNotDeElevate = L"--do-not-de-elevate";
constexpr const wchar_t* standInInstanceClass = L"StandInBrowserInstance";
constexpr const wchar_t* standInWindowClass = L"StandInBrowser";

UINT standInShowsAfterMs() {
    wchar_t value[16] = {};
    GetEnvironmentVariableW(standInShowsAfterVariable, value, 16);
    return static_cast<UINT>(wcstoul(value, nullptr, 10));
}

LRESULT CALLBACK standInWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        KillTimer(window, wParam);
        ShowWindow(window, SW_SHOWNORMAL);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void openStandInWindow(int request) {
    const HWND window = CreateWindowExW(0, standInWindowClass, L"stand-in app window",
                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (const UINT after = standInShowsAfterMs()) {
        SetTimer(window, 1, after, nullptr);
        return;
    }
    ShowWindow(window, request);
    if (request == SW_HIDE) ShowWindow(window, SW_SHOWNORMAL);
}

LRESULT CALLBACK standInInstance(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        openStandInWindow(SW_SHOWNORMAL);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

[[noreturn]] void relaunchThroughTheShell() {
    HWND shell = GetShellWindow();
    if (!shell) shell = GetDesktopWindow(); // Wine's explorer.exe owns it
    DWORD shellId = 0;
    GetWindowThreadProcessId(shell, &shellId);
    const Handle parent(OpenProcess(PROCESS_CREATE_PROCESS, FALSE, shellId));
    HANDLE parentHandle = parent.get();
    const launcher::AttributeList attributes(1);
    if (!parent || !attributes.get() ||
        !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                   &parentHandle, sizeof parentHandle, nullptr, nullptr))
        ExitProcess(2);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes.get();
    std::wstring line = std::wstring(GetCommandLineW()) + L" " + doNotDeElevate;
    std::wstring block = blockOf(ownEnvironment());
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(testsupport::modulePath().c_str(), line.data(), nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, block.data(),
                        nullptr, &startup.StartupInfo, &created))
        ExitProcess(3);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    ExitProcess(0);
}

[[noreturn]] void actAsBrowser() {
    if (elevationOfProcess(GetCurrentProcess()) == Elevation::full &&
        !wcsstr(GetCommandLineW(), doNotDeElevate))
        relaunchThroughTheShell();

    const std::wstring image = testsupport::modulePath();
    if (const HWND running = FindWindowW(standInInstanceClass, image.c_str())) {
        const std::wstring line = GetCommandLineW();
        COPYDATASTRUCT request{0, static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)),
                               const_cast<wchar_t*>(line.c_str())};
        DWORD_PTR answer = 0;
        ExitProcess(SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                        SMTO_ABORTIFHUNG, 10000, &answer)
                        ? 0
                        : 4);
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = standInInstance;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = standInInstanceClass;
    RegisterClassW(&windowClass);
    windowClass.lpfnWndProc = standInWindow;
    windowClass.lpszClassName = standInWindowClass;
    RegisterClassW(&windowClass);
    CreateWindowExW(0, standInInstanceClass, image.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                    nullptr, instance, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    openStandInWindow((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow
                                                               : SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    ExitProcess(0);
}

[[maybe_unused]] const bool standingIn = [] {
    if (GetEnvironmentVariableW(standInVariable, nullptr, 0) != 0) actAsBrowser();
    return false;
}();

// --- A job for what one start causes ---------------------------------------

// A job that reports the processes it gets, and ends what it holds when
// this program ends early.
class RunJob {
public:
    RunJob() {
        job_ = Handle(CreateJobObjectW(nullptr, nullptr));
        port_ = Handle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        if (!job_ || !port_) return;
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{nullptr, port_.get()};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation,
                                     &association, sizeof association) ||
            !SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits))
            job_ = Handle();
    }
    explicit operator bool() const { return static_cast<bool>(job_); }
    HANDLE get() const { return job_.get(); }

    // The next message of the job, waiting up to timeoutMs; the processes
    // it reports as new are kept, in order.
    std::optional<DWORD> next(DWORD timeoutMs) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (!GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, timeoutMs))
            return std::nullopt;
        if (message == JOB_OBJECT_MSG_NEW_PROCESS)
            processes.push_back(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail)));
        if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) empty_ = true;
        return message;
    }

    // Ends what the job holds and waits until it holds nothing.
    bool end(DWORD timeoutMs) {
        TerminateJobObject(job_.get(), 1);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info,
                                  sizeof info, nullptr);
        for (const ULONGLONG deadline = GetTickCount64() + timeoutMs;
             info.ActiveProcesses != 0 && !empty_;) {
            const ULONGLONG now = GetTickCount64();
            if (now > deadline || !next(static_cast<DWORD>(deadline - now))) return false;
        }
        return true;
    }

    std::vector<DWORD> processes; // every process the job saw, in order

private:
    Handle job_, port_;
    bool empty_ = false;
};

std::wstring joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines)
        text += L"\n  " + line;
    return text;
}

// --- The cases --------------------------------------------------------------

// One launcher run, and everything it caused ended at the end of the case,
// but nothing that ran before it.
class RealBrowserRun : public ::testing::Test {
protected:
    fs::path root = freshFolder();
    fs::path home = root / L"home";
    std::vector<std::wstring> environment;
    Browser browser;
    Starter starter; // the token a user's double click gives
    std::wstring address;

    // What the run saw.
    DWORD launcherExit = STILL_ACTIVE;
    Elevation launcherElevation = Elevation::unknown;
    Handle started; // the one process the launcher started
    std::optional<std::wstring> startedImage, startedCommandLine;
    std::unique_ptr<RunJob> job;

    // Chooses the browser from the environment the launcher will get, with
    // a scratch home so that its shortcut files stay out of the user's own.
    bool prepare(std::vector<std::wstring> base) {
        createFolders(home / L"Desktop"); // the launcher makes no Desktop folder
        environment = withVariable(std::move(base), L"USERPROFILE", home.wstring());
        const std::optional<Browser> found = browserIn(environment);
        if (found) browser = *found;
        return found.has_value();
    }

    // A new address of the run's own, and a launcher copy that carries it.
    fs::path launcherFor(const std::wstring& newOne) {
        addresses_.push_back(newOne);
        const fs::path copy =
            root / (L"launcher-" + std::to_wstring(addresses_.size())) / L"windows-launcher.exe";
        EXPECT_FALSE(newOne.empty()) << "the launcher's address has no room for a run's own";
        EXPECT_EQ(copyLauncherWithAddress(copy, newOne), 2)
            << "the launcher should hold its address twice: the app switch and the shortcut";
        return copy;
    }

    // Runs the launcher, with the starter's token, and catches the process
    // it starts.
    void run(const Starter& with) {
        ASSERT_TRUE(with.problem().empty()) << with.problem();
        address = newAddress();
        const fs::path launcherPath = launcherFor(address);
        for (const ProcessEntry& process : runningProcesses())
            runningBefore_.insert(process.id);
        const std::vector<HWND> windows = topLevelWindows();
        windowsBefore_.insert(windows.begin(), windows.end());
        watch_ = std::make_unique<WindowWatch>(
            [this](DWORD process) -> std::optional<bool> { return runsTheBrowser(process); });

        job = std::make_unique<RunJob>();
        ASSERT_TRUE(*job);
        createFolders(root / L"work");
        std::wstring block = blockOf(environment);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        DWORD error = 0;
        ASSERT_TRUE(with.start(launcherPath.wstring(), L"\"" + launcherPath.wstring() + L"\"",
                               block, (root / L"work").wstring(), startup, created, error))
            << "the launcher could not be started: error " << error;
        const Handle launcherProcess(created.hProcess);
        const Handle launcherThread(created.hThread);
        launcherElevation = elevationOfProcess(created.hProcess);
        ASSERT_TRUE(AssignProcessToJobObject(job->get(), created.hProcess));
        ResumeThread(created.hThread);

        // The launcher starts one process, the second the job sees. A browser
        // that hands the request to one already running ends within moments,
        // so its command line is read the moment it appears.
        for (const ULONGLONG deadline = GetTickCount64() + launcherBoundMs; !started;) {
            const ULONGLONG tick = GetTickCount64();
            const std::optional<DWORD> message =
                job->next(tick < deadline ? static_cast<DWORD>(deadline - tick) : 0);
            if (!message || *message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
            if (*message != JOB_OBJECT_MSG_NEW_PROCESS ||
                job->processes.back() == created.dwProcessId)
                continue;
            started = openProcess(job->processes.back());
            // Wine answers only once the new process has set itself up.
            while (started && GetTickCount64() < deadline) {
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
    void run() { run(starter); }

    // Checks what the launcher did and started, against the browser chosen.
    void expectBrowserStartedWithAppSwitches() {
        EXPECT_EQ(launcherExit, 0u) << "the launcher did not end with 0 in time";
        ASSERT_TRUE(started) << "the launcher started no process";
        DWORD startedExit = 0;
        GetExitCodeProcess(started.get(), &startedExit);
        ASSERT_TRUE(startedImage) << "the started process ended (exit code " << startedExit
                                  << ") before it could be looked at; the launcher ran "
                                  << starter.description();
        ASSERT_TRUE(startedCommandLine) << "the started process's command line could not be read";
        EXPECT_TRUE(samePath(*startedImage, browser.image))
            << "started " << *startedImage << ", not " << browser.name << " at " << browser.image;
        const std::vector<std::wstring> arguments = argumentsOf(*startedCommandLine);
        ASSERT_EQ(arguments.size(), 3u) << *startedCommandLine;
        EXPECT_TRUE(samePath(arguments[0], browser.image)) << arguments[0];
        EXPECT_EQ(arguments[1], L"--app=" + address);
        EXPECT_EQ(arguments[2], L"--new-window");
        const std::wstring shortcut(launcher::shortcutFileName.begin(),
                                    launcher::shortcutFileName.end());
        EXPECT_EQ(readFile(home / L"Desktop" / shortcut), shortcutBytesFor(address))
            << "the shortcut files must land in the scratch home, not the user's";
    }

    // "That browser's window": a shown top-level window that did not exist
    // before the run, of a process running the browser's image. A browser
    // that was running takes the request into a process that ran before (its
    // new window is then the one that counts); one that was not becomes a
    // process of the run.
    std::optional<WindowWatch::Shown> waitForWindow() {
        return watch_ ? watch_->wait(windowBoundMs) : std::nullopt;
    }

    // The new top-level windows of the browser that carry a caption but stay
    // hidden, for a message when no window showed.
    std::wstring hiddenCaptionedWindows() {
        std::wstring list;
        for (const HWND window : newBrowserWindows())
            if (!IsWindowVisible(window) &&
                (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)
                list += L" \"" + titleOf(window) + L"\"";
        return list.empty() ? L" none" : list;
    }

    bool runsTheBrowser(DWORD process) {
        const std::optional<std::wstring> image = imageOf(process);
        return image && samePath(*image, browser.image);
    }

    // Ends what the run caused: the processes of its job, and every process
    // that carries one of the run's addresses, with what descends from them.
    // A browser that ran before keeps running, its new children included;
    // only the windows the run opened in it are closed.
    void endWhatTheRunCaused() {
        watch_.reset();
        for (const HWND window : newBrowserWindows()) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (!runningBefore_.count(process)) continue;
            const Handle handle = openProcess(process);
            if (handle && !carriesAny(handle.get(), addresses_).value_or(true))
                PostMessageW(window, WM_CLOSE, 0, 0);
        }
        if (job) {
            EXPECT_TRUE(job->end(endBoundMs)) << "processes of the run's job did not end";
        }
        job.reset();
        const std::vector<std::wstring> left = endProcessesCarrying(addresses_, endBoundMs);
        EXPECT_TRUE(left.empty()) << "processes the run caused did not end:" << joined(left);
    }

    void TearDown() override {
        endWhatTheRunCaused();
        removeTree(root);
    }

    std::vector<std::wstring> addresses_; // every address the case gave out

private:
    std::set<DWORD> runningBefore_;
    std::set<HWND> windowsBefore_;
    std::unique_ptr<WindowWatch> watch_;

    std::vector<HWND> newBrowserWindows() {
        std::vector<HWND> windows;
        for (const HWND window : topLevelWindows()) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (!windowsBefore_.count(window) && !GetWindow(window, GW_OWNER) &&
                runsTheBrowser(process))
                windows.push_back(window);
        }
        return windows;
    }
};

// The cases themselves, shared by the installed browser and the stand-in.
// Facts and figures go to properties named with the prefix: "summary." for
// the installed browser (the kit's summary takes those), another for the
// stand-in.
class BrowserCases : public RealBrowserRun {
protected:
    std::string prefix = "summary.";
    int timedRuns = 5; // timed starts of each kind (through the launcher, direct; cold, warm)
    std::vector<Verdict> verdicts; // of the timed starts, cold then warm

    void startsTheBrowserWithTheAppSwitchesAndItsWindowShows() {
        ASSERT_NO_FATAL_FAILURE(run());
        expectBrowserStartedWithAppSwitches();
        EXPECT_TRUE(waitForWindow())
            << "no window of " << browser.name << " showed within " << windowBoundMs / 1000 << " s";
    }

    // The launcher asks for a hidden window. A browser that was running keeps
    // its own start's request; one that was not gets this one for its first
    // window, which must show all the same.
    void aBrowserThatWasNotRunningShowsItsWindow() {
        const std::vector<DWORD> running = processesRunning(browser.image);
        if (!running.empty())
            GTEST_SKIP() << browser.name << " runs already in this session (" << running.size()
                         << " processes), and the test does not end what it did not start";
        ASSERT_NO_FATAL_FAILURE(run());
        expectBrowserStartedWithAppSwitches();
        const std::optional<WindowWatch::Shown> window = waitForWindow();
        ASSERT_TRUE(window) << browser.name
                            << " was not running, was started with the hidden-window request, "
                               "and showed no window within "
                            << windowBoundMs / 1000
                            << " s; its hidden captioned windows:" << hiddenCaptionedWindows();
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitForSingleObject(started.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the started process ended: it handed the request to another, so the browser "
               "was running after all, or it relaunched itself (it was started elevated)";
    }

    // A user's double click starts the launcher with the ordinary token of
    // the desktop. Run with the full token of a split pair (an elevated
    // job), the suite starts the launcher with the linked ordinary token;
    // otherwise, or when that token is out of reach and no shell runs, with
    // its own.
    void startsTheLauncherWithTheTokenADoubleClickGives() {
        ASSERT_NO_FATAL_FAILURE(run());
        const Elevation expected =
            starter.own() == Elevation::full && starter.ownTokenBecause().empty()
                ? Elevation::limited
                : starter.own();
        EXPECT_EQ(nameOf(launcherElevation), nameOf(expected))
            << "this suite's token is " << nameOf(starter.own());
        RecordProperty(prefix + "real_browser.token", nameOf(starter.own()));
        RecordProperty(prefix + "real_browser.launcher_token", starter.description());
    }

    // Started with the full token, Chromium starts itself again through the
    // shell and exits: the window shows in a process outside the run's job
    // that no process of the run started. It is found by the run's address
    // all the same, and ended.
    void anElevatedStartIsFoundByItsAddressAndEnded(bool mustRelaunch) {
        if (starter.own() != Elevation::full)
            GTEST_SKIP() << "this suite's token is " << nameOf(starter.own())
                         << ", not the full token of a split pair: no elevated start to try";
        if (!starter.ownTokenBecause().empty())
            GTEST_SKIP() << "every case of this suite starts elevated already, as "
                         << starter.ownTokenBecause()
                         << ": no ordinary start to set an elevated one against";
        ASSERT_NO_FATAL_FAILURE(run(Starter::withOwnToken()));
        EXPECT_EQ(launcherExit, 0u) << "the launcher did not end with 0 in time";
        ASSERT_TRUE(started) << "the launcher started no process";
        const std::vector<std::wstring> ours{address};
        WindowWatch watch([&ours](DWORD process) -> std::optional<bool> {
            const Handle handle = openProcess(process);
            if (!handle) return false;
            return carriesAny(handle.get(), ours);
        });
        const std::optional<WindowWatch::Shown> window = watch.wait(windowBoundMs);
        ASSERT_TRUE(window) << "no window of a process whose command line carries " << address
                            << " showed within " << windowBoundMs / 1000 << " s";
        const Handle shownBy = openProcess(window->process);
        ASSERT_TRUE(shownBy);
        while (job->next(0)) {
        }
        const bool inJob =
            std::count(job->processes.begin(), job->processes.end(), window->process) != 0;
        if (mustRelaunch) {
            EXPECT_FALSE(inJob) << "the stand-in, started elevated, should have relaunched "
                                   "itself outside the run's job";
        }
        RecordProperty(prefix + "real_browser.elevated_start",
                       inJob ? "the browser kept the process it was started as"
                             : "the browser relaunched itself outside the run");
        endWhatTheRunCaused();
        EXPECT_EQ(WaitForSingleObject(shownBy.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0))
            << "the process that showed the run's window still runs after the run was ended";
    }

    // --- Timing ---------------------------------------------------------------

    struct Timed {
        double ms = 0;
        WindowWatch::Shown shown{};
        std::unique_ptr<RunJob> job;
        std::wstring address;
    };

    // One timed start with a new address: from just before the launcher (or
    // the browser itself, as the launcher would start it) is created, to the
    // first shown window of a process whose command line carries that
    // address or one of alsoOurs.
    std::optional<Timed> timedStart(bool throughLauncher,
                                    const std::vector<std::wstring>& alsoOurs) {
        Timed timed;
        timed.address = newAddress();
        std::wstring program, line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (throughLauncher) {
            program = launcherFor(timed.address).wstring();
            line = L"\"" + program + L"\"";
        } else {
            addresses_.push_back(timed.address);
            program = browser.image;
            const std::vector<std::u16string> elements{
                std::u16string(program.begin(), program.end()),
                u"--app=" + std::u16string(timed.address.begin(), timed.address.end()),
                u"--new-window"};
            const std::u16string built = launcher::buildCommandLine(elements);
            line.assign(built.begin(), built.end());
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = SW_HIDE;
        }
        std::vector<std::wstring> ours = alsoOurs;
        ours.push_back(timed.address);
        timed.job = std::make_unique<RunJob>();
        if (!*timed.job) {
            ADD_FAILURE() << "no job for a timed start";
            return std::nullopt;
        }
        std::wstring block = blockOf(environment);
        WindowWatch watch([&ours](DWORD process) -> std::optional<bool> {
            const Handle handle = openProcess(process);
            if (!handle) return false;
            return carriesAny(handle.get(), ours);
        });
        PROCESS_INFORMATION created{};
        DWORD error = 0;
        const LONGLONG begin = performanceCounter();
        if (!starter.start(program, line, block, (root / L"work").wstring(), startup, created,
                           error)) {
            ADD_FAILURE() << program << " could not be started: error " << error;
            return std::nullopt;
        }
        const Handle process(created.hProcess), thread(created.hThread);
        AssignProcessToJobObject(timed.job->get(), created.hProcess);
        ResumeThread(created.hThread);
        const std::optional<WindowWatch::Shown> shown = watch.wait(windowBoundMs);
        if (!shown) {
            ADD_FAILURE() << (throughLauncher ? "through the launcher" : "started directly")
                          << ", no window of a process whose command line carries " << timed.address
                          << " showed within " << windowBoundMs / 1000 << " s";
            return std::nullopt;
        }
        timed.ms = millisecondsBetween(begin, shown->at);
        timed.shown = *shown;
        return timed;
    }

    // Ends what a timed start caused; when it was cold, the browser is gone
    // too, ready for the next cold start.
    void endTimed(Timed& timed, bool cold) {
        if (!cold) {
            // The browser that runs keeps running: only the new window goes.
            PostMessageW(timed.shown.window, WM_CLOSE, 0, 0);
            for (const ULONGLONG deadline = GetTickCount64() + endBoundMs;
                 IsWindow(timed.shown.window) && GetTickCount64() < deadline;)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            EXPECT_FALSE(IsWindow(timed.shown.window)) << "the window did not close when asked";
        }
        EXPECT_TRUE(timed.job->end(endBoundMs)) << "processes of a timed start did not end";
        const std::vector<std::wstring> left = endProcessesCarrying({timed.address}, endBoundMs);
        EXPECT_TRUE(left.empty()) << "processes of a timed start did not end:" << joined(left);
        if (cold) {
            const std::vector<std::wstring> running = waitUntilNoneRuns(browser.image, endBoundMs);
            EXPECT_TRUE(running.empty()) << browser.name << " still runs:" << joined(running);
        }
    }

    struct Series {
        std::vector<double> launcher, direct;
        std::wstring firstTitle; // of the first window counted, for the reader
    };

    // Rounds of one start through the launcher and one direct, in turns
    // first, so that a drift of the machine weighs on both alike.
    bool timeRounds(Series& series, const std::vector<std::wstring>& alsoOurs,
                    std::optional<DWORD> windowOf) {
        for (int round = 0; round < timedRuns; ++round)
            for (int turn = 0; turn < 2; ++turn) {
                const bool throughLauncher = (round + turn) % 2 == 0;
                std::optional<Timed> timed = timedStart(throughLauncher, alsoOurs);
                if (!timed) return false;
                if (windowOf) {
                    EXPECT_EQ(timed->shown.process, *windowOf)
                        << "the new window should open in the browser that runs";
                }
                (throughLauncher ? series.launcher : series.direct).push_back(timed->ms);
                if (round == 0 && turn == 0) series.firstTitle = titleOf(timed->shown.window);
                endTimed(*timed, !windowOf);
            }
        return true;
    }

    // The figures are recorded whatever the verdict, with the bound that
    // applied.
    void report(const std::string& key, const Series& series, bool judged, double atLeastMs) {
        RecordProperty(key + ".launcher_ms", describe(spreadOf(series.launcher)));
        RecordProperty(key + ".direct_ms", describe(spreadOf(series.direct)));
        const Comparison comparison = compare(series.launcher, series.direct);
        const Verdict verdict = judge(
            comparison,
            launcherCostFrom(wide_text::utf8(wide_text::environmentValue(launcherCostVariable))));
        RecordProperty(key + ".added_ms", wholeMilliseconds(comparison.addedMs));
        RecordProperty(key + ".noise_ms", wholeMilliseconds(comparison.noiseMs));
        RecordProperty(key + ".bound_ms", judged ? verdict.bound : verdict.bound + " (not judged)");
        verdicts.push_back(verdict);
        // A first-run page or another dialog shown in place of the app window
        // would be timed instead: its title tells.
        RecordProperty(key + ".window_title", wide_text::utf8(series.firstTitle));
        for (const std::vector<double>* starts : {&series.launcher, &series.direct}) {
            EXPECT_EQ(starts->size(), static_cast<std::size_t>(timedRuns)) << key;
            for (const double ms : *starts)
                EXPECT_GE(ms, atLeastMs) << key << ": a window counted before it showed";
        }
        if (judged) {
            EXPECT_TRUE(verdict.within)
                << key << ": through the launcher the median start takes "
                << wholeMilliseconds(comparison.addedMs)
                << " ms longer than a direct start, more than the bound of " << verdict.bound;
        }
    }

    // From the start to the app window being shown, through the launcher and
    // directly with the same switches and token: cold (the browser not
    // running) and warm (running, started directly by the case). When
    // judged, the launcher may add no more than its own cost plus the noise.
    void timesTheLauncherAgainstADirectStart(bool judged, double atLeastMs) {
        // The last case of its suite: what the cases before it met when they
        // looked for what their runs caused.
        const LateReads late = commandLinesAskedAgain();
        RecordProperty(prefix + "real_browser.command_lines_asked_again",
                       std::to_string(late.askedAgain) + " processes, " +
                           std::to_string(late.readLater) + " of them read on a later ask");
        const std::vector<DWORD> running = processesRunning(browser.image);
        if (!running.empty())
            GTEST_SKIP() << browser.name << " runs already in this session (" << running.size()
                         << " processes): a cold start cannot be timed, and the test does not "
                            "end what it did not start";
        ASSERT_TRUE(starter.problem().empty()) << starter.problem();
        createFolders(root / L"work");
        std::string key = prefix + narrow(browser.name);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });

        // Each kind's figures are recorded as soon as its rounds are done.
        Series cold;
        ASSERT_TRUE(timeRounds(cold, {}, std::nullopt));
        report(key + ".cold", cold, judged, atLeastMs);

        std::optional<Timed> warmUp = timedStart(false, {});
        ASSERT_TRUE(warmUp);
        Series warm;
        const bool timedWarm = timeRounds(warm, {warmUp->address}, warmUp->shown.process);
        endTimed(*warmUp, true);
        ASSERT_TRUE(timedWarm);

        report(key + ".warm", warm, judged, atLeastMs);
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

TEST_F(RealBrowser, StartsTheLauncherWithTheTokenADoubleClickGives) {
    startsTheLauncherWithTheTokenADoubleClickGives();
}

TEST_F(RealBrowser, ABrowserThatWasNotRunningShowsItsWindow) {
    aBrowserThatWasNotRunningShowsItsWindow();
}

TEST_F(RealBrowser, StartsTheBrowserWithTheAppSwitchesAndItsWindowShows) {
    startsTheBrowserWithTheAppSwitchesAndItsWindowShows();
}

TEST_F(RealBrowser, AnElevatedStartIsFoundByItsAddressAndEnded) {
    anElevatedStartIsFoundByItsAddressAndEnded(false);
}

// The launcher can start only the browser its candidates lead to: where
// Edge is installed, Chrome is not timed.
TEST_F(RealBrowser, TimesTheLauncherAgainstADirectStart) {
    timesTheLauncherAgainstADirectStart(true, 0);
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
        prefix = "stand_in.";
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
        base_ = ownEnvironment();
        base_ = withVariable(std::move(base_), L"ProgramFiles", programFiles.wstring());
        // Wine sets a 64-bit process's ProgramFiles from ProgramW6432 when
        // there is one.
        base_ = withVariable(std::move(base_), L"ProgramW6432", programFiles.wstring());
        base_ = withVariable(std::move(base_), L"ProgramFiles(x86)", programFilesX86.wstring());
        base_ = withVariable(std::move(base_), standInVariable, L"1");
        ASSERT_TRUE(prepare(base_));
        ASSERT_TRUE(samePath(browser.image, edge.wstring()));
    }

    std::vector<std::wstring> base_;
};

TEST_F(RealBrowserStandIn, StartsTheLauncherWithTheTokenADoubleClickGives) {
    startsTheLauncherWithTheTokenADoubleClickGives();
}

TEST_F(RealBrowserStandIn, ABrowserThatWasNotRunningShowsItsWindow) {
    aBrowserThatWasNotRunningShowsItsWindow();
}

TEST_F(RealBrowserStandIn, StartsTheBrowserWithTheAppSwitchesAndItsWindowShows) {
    startsTheBrowserWithTheAppSwitchesAndItsWindowShows();
}

TEST_F(RealBrowserStandIn, AnElevatedStartIsFoundByItsAddressAndEnded) {
    anElevatedStartIsFoundByItsAddressAndEnded(true);
}

// A job whose linked token starts nothing, in a session where no shell runs
// (Wine has none to hand out): the cases start with the suite's own token
// rather than fail, and say why.
TEST_F(RealBrowserStandIn, WithoutAUsableLinkedTokenOrAShellStartsWithItsOwnToken) {
    if (starter.own() != Elevation::full)
        GTEST_SKIP() << "this suite's token is " << nameOf(starter.own())
                     << ", not the full token of a split pair: no linked token to do without";
    ASSERT_EQ(GetShellWindow(), nullptr) << "a shell runs: its token would be taken";
    const Starter own = Starter::withoutLinkedToken();
    ASSERT_TRUE(own.problem().empty()) << own.problem();
    EXPECT_EQ(nameOf(own.gives()), nameOf(Elevation::full));
    EXPECT_NE(own.ownTokenBecause().find("no shell runs"), std::string::npos)
        << own.ownTokenBecause();
    ASSERT_NO_FATAL_FAILURE(run(own));
    EXPECT_EQ(nameOf(launcherElevation), nameOf(Elevation::full));
    EXPECT_NE(own.description().find("started with this token, as the linked token"),
              std::string::npos)
        << own.description();
}

// The stand-in shows each window a fixed time after it made it, longer
// than a start takes to get there: no start may be counted as shorter. Under
// Wine the launcher's own start outweighs the stand-in's, so the figures are
// not judged; the bound is still worked out from the launcher's cost as the
// kit's runner hands it on (here a large one).
TEST_F(RealBrowserStandIn, TimesTheLauncherAgainstADirectStart) {
    constexpr UINT showsAfterMs = 1000;
    timedRuns = 3;
    ASSERT_TRUE(
        prepare(withVariable(base_, standInShowsAfterVariable, std::to_wstring(showsAfterMs))));
    ASSERT_TRUE(SetEnvironmentVariableW(launcherCostVariable, L"60000"));
    timesTheLauncherAgainstADirectStart(false, showsAfterMs);
    SetEnvironmentVariableW(launcherCostVariable, nullptr);
    ASSERT_EQ(verdicts.size(), 2u);
    for (const Verdict& verdict : verdicts) {
        EXPECT_TRUE(verdict.judged && verdict.within) << verdict.bound;
        EXPECT_NE(verdict.bound.find(": the launcher's own cost of 60000 "), std::string::npos)
            << verdict.bound;
    }
}

} // namespace
} // namespace e2e
