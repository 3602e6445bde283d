// Holds something the installer must cope with, as other programs on a real
// machine do, until the test lets go:
//   holder file PATH SIGNAL    PATH open for reading with read and delete
//                              sharing, as virus scanners and indexers hold it
//   holder lock PATH SIGNAL    PATH open for reading with read sharing only, as
//                              an editor may hold it: it can be neither
//                              renamed nor deleted
//   holder run PATH SIGNAL     PATH started suspended: its image is in use,
//                              as a running launcher's is
//   holder mutex NAME SIGNAL   the named mutex owned
// Once it holds, it creates the file SIGNAL; it lets go when SIGNAL is
// deleted (or after ten minutes) and exits 0. It exits 1, creating nothing,
// when it cannot hold.
#include "win32_handle.hpp"
#include <shellapi.h>
#include <windows.h>

#include <string>

namespace {

using launcher::Handle;

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void holdUntilReleased(const std::wstring& signal) {
    {
        const Handle created(CreateFileW(signal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    const ULONGLONG deadline = GetTickCount64() + 600000;
    while (exists(signal) && GetTickCount64() < deadline)
        Sleep(50);
}

int holdFile(const std::wstring& path, const std::wstring& signal, DWORD sharing) {
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.get()) return 1;
    holdUntilReleased(signal);
    return 0;
}

int holdRunning(const std::wstring& path, const std::wstring& signal) {
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process))
        return 1;
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    holdUntilReleased(signal);
    TerminateProcess(processHandle.get(), 0);
    WaitForSingleObject(processHandle.get(), 10000);
    return 0;
}

int holdMutex(const std::wstring& name, const std::wstring& signal) {
    const Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    if (!mutex.get() || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    holdUntilReleased(signal);
    ReleaseMutex(mutex.get());
    return 0;
}

} // namespace

int wmain() {
    int count = 0;
    wchar_t** const args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count != 4) return 2;
    const std::wstring what = args[1], target = args[2], signal = args[3];
    LocalFree(args);
    if (what == L"file") return holdFile(target, signal, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (what == L"lock") return holdFile(target, signal, FILE_SHARE_READ);
    if (what == L"run") return holdRunning(target, signal);
    if (what == L"mutex") return holdMutex(target, signal);
    return 2;
}
