// A stand-in for Edge and Chrome, for the real-browser suite under Wine, where
// no real browser is installed: the suite copies it to Edge's place below a
// test folder, where the launcher finds it, and tries its own workings on it
// (the token, reading a started process's command line, finding its window,
// ending what a run caused, the timing). It acts as Chromium does:
// - started with the full token of a split pair, it starts itself again
//   through the shell, with the same command line and --do-not-de-elevate,
//   and exits at once;
// - when a stand-in of the same file runs already, it hands the request to
//   it and exits; that one opens the new window;
// - else it shows an app window (the startup request first, then a second
//   call when that was SW_HIDE) and runs until it is ended.
// An app window is titled by its address's host, as a browser titles a page
// it could not load. The variables named in real_browser_processes.hpp ask
// it to show each window only after a while, and to show a first-run page in
// place of the app window at its first start.
#include "environment_block.hpp"
#include "process_run.hpp"
#include "real_browser_figures.hpp"
#include "real_browser_processes.hpp"
#include "win32_handle.hpp"

#include <shellapi.h>
#include <string>
#include <windows.h>

namespace {

using e2e::realbrowser::Elevation;
using launcher::Handle;
using testsupport::modulePath;

constexpr const wchar_t* doNotDeElevate = L"--do-not-de-elevate";
constexpr const wchar_t* instanceClass = L"StandInBrowserInstance";
constexpr const wchar_t* windowClass = L"StandInBrowser";

UINT showsAfterMs() {
    wchar_t value[16] = {};
    GetEnvironmentVariableW(e2e::realbrowser::standInShowsAfterVariable, value, 16);
    return static_cast<UINT>(wcstoul(value, nullptr, 10));
}

// The value of the --app= switch on a command line; empty when it has none.
std::wstring appAddressOn(const std::wstring& commandLine) {
    constexpr std::wstring_view app = L"--app=";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::wstring address;
    for (int i = 1; arguments && i < count; ++i)
        if (std::wstring_view(arguments[i]).starts_with(app)) address = arguments[i] + app.size();
    LocalFree(arguments);
    return address;
}

// Whether this start is the first in the stand-in's profile, which a file
// beside its image marks done (Chromium keeps a "First Run" file in its user
// data folder); asked for only when the variable says so.
bool firstRun() {
    if (GetEnvironmentVariableW(e2e::realbrowser::standInFirstRunVariable, nullptr, 0) == 0)
        return false;
    const std::wstring marker = testsupport::moduleFolder() + L"First Run";
    const Handle created(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(created);
}

LRESULT CALLBACK appWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        KillTimer(window, wParam);
        ShowWindow(window, SW_SHOWNORMAL);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void openWindow(int request, const std::wstring& commandLine) {
    const std::string address = [&] {
        const std::wstring wide = appAddressOn(commandLine);
        return std::string(wide.begin(), wide.end()); // an address is ASCII
    }();
    const std::string host = e2e::realbrowser::hostOf(address);
    const std::wstring title = firstRun() ? std::wstring(e2e::realbrowser::standInFirstRunTitle)
                                          : std::wstring(host.begin(), host.end());
    const HWND window = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (const UINT after = showsAfterMs()) {
        SetTimer(window, 1, after, nullptr);
        return;
    }
    ShowWindow(window, request);
    if (request == SW_HIDE) ShowWindow(window, SW_SHOWNORMAL);
}

LRESULT CALLBACK instanceWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        openWindow(SW_SHOWNORMAL, std::wstring(static_cast<const wchar_t*>(request->lpData),
                                               request->cbData / sizeof(wchar_t) - 1));
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// As Chromium started elevated: starts itself again as a child of the shell,
// with this process's environment, and ends.
int relaunchThroughTheShell() {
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
        return 2;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes.get();
    std::wstring line = std::wstring(GetCommandLineW()) + L" " + doNotDeElevate;
    std::wstring block = testsupport::blockOf(testsupport::ownEnvironment());
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(modulePath().c_str(), line.data(), nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, block.data(),
                        nullptr, &startup.StartupInfo, &created))
        return 3;
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (e2e::realbrowser::elevationOfProcess(GetCurrentProcess()) == Elevation::full &&
        !wcsstr(GetCommandLineW(), doNotDeElevate))
        return relaunchThroughTheShell();

    const std::wstring image = modulePath();
    const std::wstring line = GetCommandLineW();
    if (const HWND running = FindWindowW(instanceClass, image.c_str())) {
        COPYDATASTRUCT request{0, static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)),
                               const_cast<wchar_t*>(line.c_str())};
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                   SMTO_ABORTIFHUNG, 10000, &answer)
                   ? 0
                   : 4;
    }

    WNDCLASSW classes{};
    classes.lpfnWndProc = instanceWindow;
    classes.hInstance = instance;
    classes.lpszClassName = instanceClass;
    RegisterClassW(&classes);
    classes.lpfnWndProc = appWindow;
    classes.lpszClassName = windowClass;
    RegisterClassW(&classes);
    CreateWindowExW(0, instanceClass, image.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                    instance, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    openWindow((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL,
               line);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
