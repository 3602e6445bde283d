// Windows-side helpers shared by the end-to-end tests, the stand-in and the
// benchmark: where the running program lives, and running a program with an
// exact environment inside a job object, so that every process it starts is
// counted and seen to end.
#pragma once

#include "environment_block.hpp"
#include "win32_handle.hpp"
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The full path of a process's program, at any length; none when the process
// cannot be asked.
inline std::optional<std::wstring> imageOf(HANDLE process) {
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

// The full path of the running program.
inline std::wstring modulePath() {
    std::wstring path(256, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The folder of the running program, with a trailing backslash.
inline std::wstring moduleFolder() {
    const std::wstring path = modulePath();
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// "SystemRoot=" and this process's own value: the Windows folder a program
// started with an exact environment needs.
inline std::wstring systemRootEntry() {
    std::wstring value(GetEnvironmentVariableW(L"SystemRoot", nullptr, 0), L'\0');
    value.resize(
        GetEnvironmentVariableW(L"SystemRoot", value.data(), static_cast<DWORD>(value.size())));
    return L"SystemRoot=" + (value.empty() ? std::wstring(L"C:\\windows") : value);
}

struct JobRun {
    bool started = false;
    bool ended = false;  // the program and everything it started ended in time
    DWORD exitCode = 0;  // the program's own
    double seconds = 0;  // from creation to the program's own end
    DWORD processes = 0; // all the job saw, the program included
    DWORD error = 0;     // why it could not be started, or not put into its job
};

// Waits up to timeoutMs for every process in the job to end; the job's
// accounting then (ActiveProcesses not 0 when the time ran out).
inline JOBOBJECT_BASIC_ACCOUNTING_INFORMATION waitForJob(HANDLE job, DWORD timeoutMs) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                     nullptr) &&
           info.ActiveProcesses != 0 && GetTickCount64() <= deadline)
        Sleep(5);
    return info;
}

// Runs `program` with `commandLine`, exactly these environment entries and
// the current folder (none: this process's), and waits up to timeoutMs for it
// and then up to timeoutMs for everything it started. With inheritHandles,
// the program inherits every inheritable handle of this process. With a token
// (a restricted form of this process's own), the program runs with it. What
// is still running when the time is up is ended, so that nothing of this run
// reaches the next one.
inline JobRun runInJob(const std::wstring& program, std::wstring commandLine,
                       const std::vector<std::wstring>& environment, const wchar_t* currentFolder,
                       DWORD timeoutMs, bool inheritHandles = false, HANDLE token = nullptr) {
    std::wstring block = blockOf(environment);

    JobRun run;
    const launcher::Handle job(CreateJobObjectW(nullptr, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    run.started = token ? CreateProcessAsUserW(token, program.c_str(), commandLine.data(), nullptr,
                                               nullptr, inheritHandles ? TRUE : FALSE, flags,
                                               block.data(), currentFolder, &startup, &created)
                        : CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                         inheritHandles ? TRUE : FALSE, flags, block.data(),
                                         currentFolder, &startup, &created);
    run.error = run.started ? 0 : GetLastError();
    if (!run.started) return run;
    const launcher::Handle process(created.hProcess);
    const launcher::Handle thread(created.hThread);
    // Outside the job, what the program starts would not be waited for.
    if (!job || !AssignProcessToJobObject(job.get(), process.get())) {
        run.started = false;
        run.error = GetLastError();
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), timeoutMs);
        return run;
    }
    ResumeThread(thread.get());
    run.ended = WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
    QueryPerformanceCounter(&end);
    run.seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart);
    GetExitCodeProcess(process.get(), &run.exitCode);
    const JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = waitForJob(job.get(), timeoutMs);
    if (info.ActiveProcesses != 0) {
        run.ended = false;
        TerminateJobObject(job.get(), 1);
    }
    run.processes = info.TotalProcesses;
    return run;
}

} // namespace testsupport
