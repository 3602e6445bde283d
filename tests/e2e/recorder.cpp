// A stand-in placed where a browser or rundll32 would be. It appends what it
// was given to "<its own path>.record" (UTF-16, one "key=value" a line, the
// record closed by "end") and exits.
#include <cstdint>
#include <cwchar>
#include <string>

#include "process_run.hpp"
#include "win32_handle.hpp"
#include <windows.h>

#include <winternl.h> // after windows.h, which it needs

namespace {

std::wstring currentFolder() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

std::wstring handleKind(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return L"none";
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        return L"char";
    case FILE_TYPE_DISK:
        return L"disk";
    case FILE_TYPE_PIPE:
        return L"pipe";
    default:
        return L"unknown";
    }
}

// The name of the kernel object behind a handle ("\Device\Null" for the NUL
// device), as ntdll's NtQueryObject gives it; "?" when it gives none.
std::wstring objectName(HANDLE handle) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    ULONG size = 0;
    if (!query || handle == nullptr || handle == INVALID_HANDLE_VALUE) return L"?";
    query(handle, ObjectNameInformation, nullptr, 0, &size);
    if (size < sizeof(UNICODE_STRING)) size = 4096;
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (query(handle, ObjectNameInformation, buffer.data(), size, &size) < 0) return L"?";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    if (name->Length == 0) return L"";
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// What the handle value named by RECORDER_PROBE_HANDLE refers to in this
// process: "none" when no such handle is open, else the file it names.
std::wstring probedHandle() {
    wchar_t value[32] = {};
    if (GetEnvironmentVariableW(L"RECORDER_PROBE_HANDLE", value, 32) == 0) return L"";
    const auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) return L"none";
    const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return L"unnamed";
    std::wstring path(length, L'\0');
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED));
    return path;
}

// With RECORDER_TRY_START naming a program, this stand-in asks Windows to
// start it, by that name and then by its extended-length form (\\?\), the
// command line its name in quotes each time, as the launcher would from here:
// with this process's token, manifest and current folder. Each start is
// waited for; the answers are recorded, 0 for a start, else the error. The
// programs started do not inherit the variable.
std::wstring tryStart(const std::wstring& application, const std::wstring& name) {
    std::wstring commandLine = L"\"" + name + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &created))
        return std::to_wstring(GetLastError());
    const launcher::Handle process(created.hProcess);
    const launcher::Handle thread(created.hThread);
    return WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0 ? L"0" : L"did not end";
}

std::wstring triedStarts() {
    std::wstring name(GetEnvironmentVariableW(L"RECORDER_TRY_START", nullptr, 0), L'\0');
    if (name.empty()) return L"";
    name.resize(GetEnvironmentVariableW(L"RECORDER_TRY_START", name.data(),
                                        static_cast<DWORD>(name.size())));
    SetEnvironmentVariableW(L"RECORDER_TRY_START", nullptr);
    const std::wstring plain = tryStart(name, name);
    return L"tryStart=" + plain + L"\ntryStartExtended=" + tryStart(L"\\\\?\\" + name, name) +
           L"\n";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);

    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    char probe = 0;
    DWORD count = 1;
    const bool inputEmpty = ReadFile(in, &probe, 1, &count, nullptr) && count == 0;
    const bool outputWritable = WriteFile(out, "x", 1, &count, nullptr) && count == 1;

    std::wstring record;
    record += L"commandLine=" + std::wstring(GetCommandLineW()) + L"\n";
    record += L"application=" + testsupport::modulePath() + L"\n";
    record += L"currentFolder=" + currentFolder() + L"\n";
    record += L"flags=" + std::to_wstring(startup.dwFlags) + L"\n";
    record += L"showWindow=" + std::to_wstring(startup.wShowWindow) + L"\n";
    record += L"stdin=" + handleKind(STD_INPUT_HANDLE) + L"\n";
    record += L"stdout=" + handleKind(STD_OUTPUT_HANDLE) + L"\n";
    record += L"stderr=" + handleKind(STD_ERROR_HANDLE) + L"\n";
    record += L"stdinName=" + objectName(in) + L"\n";
    record += L"stdoutName=" + objectName(out) + L"\n";
    record += L"stderrName=" + objectName(err) + L"\n";
    record += L"handlesDistinct=" + std::to_wstring(in != out && out != err && in != err) + L"\n";
    record += L"inputEmpty=" + std::to_wstring(inputEmpty) + L"\n";
    record += L"outputWritable=" + std::to_wstring(outputWritable) + L"\n";
    record += L"probedHandle=" + probedHandle() + L"\n";
    record += triedStarts();
    for (const std::wstring& entry : testsupport::ownEnvironment())
        record += L"env=" + entry + L"\n";
    record += L"end\n";

    // Several stand-ins may finish at once. Wine does not make appends atomic,
    // so each one takes the file for itself while it writes, waiting its turn.
    // The extended-length form reaches a record beside a stand-in whose path
    // is 260 characters or more.
    std::wstring target = testsupport::modulePath() + L".record";
    if (target.rfind(L"\\\\?\\", 0) != 0) target.insert(0, L"\\\\?\\");
    launcher::Handle file;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    for (;;) {
        file = launcher::Handle(CreateFileW(target.c_str(), FILE_APPEND_DATA, 0, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount64() > deadline) break;
        Sleep(5);
    }
    if (!file) return 1;
    const auto bytes = static_cast<DWORD>(record.size() * sizeof(wchar_t));
    DWORD written = 0;
    return WriteFile(file.get(), record.data(), bytes, &written, nullptr) && written == bytes ? 0
                                                                                              : 1;
}
