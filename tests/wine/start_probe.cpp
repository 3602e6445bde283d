// Starts a program again and again and counts the starts that fail, to show
// how often Wine refuses a plain CreateProcessW:
//   start-probe.exe STARTS [THREADS]   starts itself STARTS times (on THREADS
//                                      threads at once, 1 unless given), each
//                                      start waited for to its end; prints
//                                      "failed N of STARTS" and each error seen
//   start-probe.exe --child            ends at once with 0
//   start-probe.exe --hold SIGNAL      creates the file SIGNAL, then ends once
//                                      it is deleted (or after a minute), so a
//                                      caller can look at the running process
// Exits 0 when every start succeeded, 1 when one failed, 2 on a usage error.
#include "process_run.hpp"
#include "win32_handle.hpp"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

using launcher::Handle;

struct Tally {
    SRWLOCK lock = SRWLOCK_INIT;
    std::wstring program;
    long remaining = 0;
    std::map<DWORD, long> errors; // why a start failed, and how often
    long badEnds = 0;             // started, but did not end with 0
};

// One start of the program as a child that ends at once; 0 when it started
// and ended with 0, else the error CreateProcessW gave (~0 for a bad end).
DWORD startOnce(const std::wstring& program) {
    std::wstring commandLine = L"\"" + program + L"\" --child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created))
        return GetLastError();
    const Handle process(created.hProcess);
    const Handle thread(created.hThread);
    DWORD code = ~DWORD{0};
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code) || code != 0)
        return ~DWORD{0};
    return 0;
}

DWORD WINAPI startMany(void* data) {
    Tally& tally = *static_cast<Tally*>(data);
    while (InterlockedDecrement(&tally.remaining) >= 0) {
        const DWORD result = startOnce(tally.program);
        if (result == 0) continue;
        AcquireSRWLockExclusive(&tally.lock);
        if (result == ~DWORD{0})
            ++tally.badEnds;
        else
            ++tally.errors[result];
        ReleaseSRWLockExclusive(&tally.lock);
    }
    return 0;
}

int hold(const std::wstring& signal) {
    {
        const Handle created(CreateFileW(signal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created) return 1;
    }
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetFileAttributesW(signal.c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetTickCount64() < deadline)
        Sleep(10);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring first = argc > 1 ? argv[1] : L"";
    if (first == L"--child") return 0;
    if (first == L"--hold" && argc == 3) return hold(argv[2]);
    const long starts = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
    const long threads = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 1;
    if (argc < 2 || argc > 3 || starts < 1 || threads < 1 || threads > 64) {
        std::fputs("usage: start-probe.exe STARTS [THREADS] | --child | --hold SIGNAL\n", stderr);
        return 2;
    }

    Tally tally;
    tally.program = testsupport::modulePath();
    tally.remaining = starts;
    std::vector<Handle> running;
    for (long index = 0; index < threads; ++index)
        running.emplace_back(CreateThread(nullptr, 0, startMany, &tally, 0, nullptr));
    for (const Handle& thread : running)
        WaitForSingleObject(thread.get(), INFINITE);

    long failed = tally.badEnds;
    for (const auto& [error, count] : tally.errors)
        failed += count;
    std::printf("failed %ld of %ld\n", failed, starts);
    for (const auto& [error, count] : tally.errors)
        std::printf("  %ld refused with error %lu\n", count, error);
    if (tally.badEnds) std::printf("  %ld started but did not end with 0\n", tally.badEnds);
    return failed == 0 ? 0 : 1;
}
