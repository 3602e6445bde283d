#include "real_browser_processes.hpp"

#include "platform.hpp"
#include "window_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tlhelp32.h>
#include <winternl.h>

namespace e2e::realbrowser {

using launcher::Handle;

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// --- Processes ---------------------------------------------------------------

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

std::optional<std::wstring> imageOf(DWORD id) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    return process ? imageOf(process.get()) : std::nullopt;
}

namespace {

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

} // namespace

// Asked of the system (ProcessCommandLineInformation, Windows 8.1 and later:
// the right to query limited information suffices), else read from the
// process (which needs the right to read its memory).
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

ULONGLONG creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The exit time is read only once the handle is signalled: Windows leaves it
// undefined for a process that has not exited.
bool hasEnded(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0 &&
           GetProcessTimes(process, &created, &exited, &kernel, &user) &&
           (exited.dwLowDateTime != 0 || exited.dwHighDateTime != 0);
}

namespace {
unsigned signalledBeforeItsThread = 0;
} // namespace

bool waitForEnd(HANDLE process, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (bool met = false;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(process, left) != WAIT_OBJECT_0) return false;
        if (hasEnded(process)) return true;
        if (!met) ++signalledBeforeItsThread;
        met = true;
        if (left == 0) return false;
        // Signalled before its first thread is made: there is nothing to wait
        // on but its creator's next call, moments away.
        Sleep(1);
    }
}

unsigned waitsThatMetAnUnstartedProcess() {
    return signalledBeforeItsThread;
}

Handle openProcess(DWORD id, DWORD extraRights) {
    constexpr DWORD look = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
    // Reading the memory is needed only where the system cannot be asked.
    Handle process(OpenProcess(look | PROCESS_VM_READ | extraRights, FALSE, id));
    if (!process) process = Handle(OpenProcess(look | extraRights, FALSE, id));
    return process;
}

std::optional<bool> carriesAny(HANDLE process, const std::vector<std::wstring>& texts) {
    const std::optional<std::wstring> line = commandLineOf(process);
    if (!line) return std::nullopt;
    return std::any_of(texts.begin(), texts.end(), [&](const std::wstring& text) {
        return line->find(text) != std::wstring::npos;
    });
}

namespace {

// How long a new process may take to set itself up, in the 100 ns units of
// its creation time.
constexpr ULONGLONG setUpTime = 10'000'000;

LateReads lateReads;

ULONGLONG systemTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

} // namespace

LateReads commandLinesAskedAgain() {
    return lateReads;
}

std::vector<Handle> processesCarrying(const std::vector<std::wstring>& texts) {
    struct Found {
        Handle handle;
        ULONGLONG created;
    };
    std::map<DWORD, Found> found;
    const std::vector<ProcessEntry> processes = runningProcesses();
    const DWORD self = GetCurrentProcessId();
    // A process only just created has no command line to read until it has
    // set itself up: Windows' ProcessCommandLineInformation can fail until its
    // process parameters are in place, and Wine's block of parameters is empty
    // until then. Such a process is asked again for a moment: on Windows while
    // it is younger than a second, under Wine (whose set-up takes longer, and
    // whose creation times are coarse) up to a common deadline.
    const bool underWine = testsupport::runningUnderWine();
    const ULONGLONG setUpDeadline = GetTickCount64() + 10000;
    for (const ProcessEntry& entry : processes) {
        if (entry.id == self) continue;
        Handle process = openProcess(entry.id, PROCESS_TERMINATE);
        if (!process) continue;
        std::optional<bool> carries = carriesAny(process.get(), texts);
        const ULONGLONG settledBy = creationTimeOf(process.get()) + setUpTime;
        bool askedAgain = false;
        while (!carries &&
               (underWine ? GetTickCount64() < setUpDeadline : systemTimeNow() < settledBy) &&
               !waitForEnd(process.get(), 10)) {
            askedAgain = true;
            carries = carriesAny(process.get(), texts);
        }
        if (askedAgain) {
            ++lateReads.askedAgain;
            if (carries) ++lateReads.readLater;
        }
        if (carries.value_or(false)) {
            const ULONGLONG created = creationTimeOf(process.get());
            found.emplace(entry.id, Found{std::move(process), created});
        }
    }
    for (bool grew = !found.empty(); grew;) {
        grew = false;
        for (const ProcessEntry& entry : processes) {
            const auto parent = found.find(entry.parent);
            if (found.count(entry.id) || parent == found.end()) continue;
            Handle process = openProcess(entry.id, PROCESS_TERMINATE);
            if (!process) continue;
            const ULONGLONG created = creationTimeOf(process.get());
            if (created < parent->second.created) continue;
            found.emplace(entry.id, Found{std::move(process), created});
            grew = true;
        }
    }
    std::vector<Handle> handles;
    for (auto& [id, process] : found)
        handles.push_back(std::move(process.handle));
    return handles;
}

std::vector<std::wstring> endProcessesCarrying(const std::vector<std::wstring>& texts,
                                               DWORD deadlineMs) {
    const ULONGLONG deadline = GetTickCount64() + deadlineMs;
    for (;;) {
        const std::vector<Handle> processes = processesCarrying(texts);
        for (const Handle& process : processes)
            TerminateProcess(process.get(), 1);
        std::vector<std::wstring> running;
        for (const Handle& process : processes) {
            const ULONGLONG now = GetTickCount64();
            const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
            if (!waitForEnd(process.get(), left))
                running.push_back(L"process " + std::to_wstring(GetProcessId(process.get())) +
                                  L": " + commandLineOf(process.get()).value_or(L"?"));
        }
        if (processes.empty() || !running.empty()) return running;
        if (GetTickCount64() > deadline) {
            std::vector<std::wstring> left;
            for (const Handle& process : processesCarrying(texts))
                left.push_back(L"process " + std::to_wstring(GetProcessId(process.get())) +
                               L" keeps starting others");
            return left;
        }
    }
}

std::vector<DWORD> processesRunning(const std::wstring& image) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::vector<DWORD> found;
    for (const ProcessEntry& process : runningProcesses()) {
        DWORD itsSession = 0;
        // A process that has ended may still be listed while a handle to it
        // is open.
        const Handle handle = openProcess(process.id);
        if (!handle || hasEnded(handle.get())) continue;
        const std::optional<std::wstring> itsImage = imageOf(handle.get());
        if (itsImage && samePath(*itsImage, image) &&
            ProcessIdToSessionId(process.id, &itsSession) && itsSession == session)
            found.push_back(process.id);
    }
    return found;
}

std::vector<std::wstring> waitUntilNoneRuns(const std::wstring& image, DWORD deadlineMs) {
    const ULONGLONG deadline = GetTickCount64() + deadlineMs;
    for (;;) {
        std::vector<Handle> running;
        for (const DWORD id : processesRunning(image))
            if (Handle process = openProcess(id)) running.push_back(std::move(process));
        if (running.empty()) return {};
        // Waits for the ends themselves; the next round looks for newcomers.
        bool allEnded = true;
        for (const Handle& process : running) {
            const ULONGLONG now = GetTickCount64();
            allEnded = waitForEnd(process.get(),
                                  now < deadline ? static_cast<DWORD>(deadline - now) : 0) &&
                       allEnded;
        }
        if (allEnded) continue;
        std::vector<std::wstring> lines;
        for (const Handle& process : running)
            if (!hasEnded(process.get()))
                lines.push_back(L"process " + std::to_wstring(GetProcessId(process.get())) + L": " +
                                commandLineOf(process.get()).value_or(L"?"));
        if (!lines.empty()) return lines;
    }
}

// --- Tokens ------------------------------------------------------------------

Elevation elevationOf(HANDLE token) {
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
        return Elevation::unknown;
    switch (type) {
    case TokenElevationTypeDefault:
        return Elevation::standard;
    case TokenElevationTypeFull:
        return Elevation::full;
    case TokenElevationTypeLimited:
        return Elevation::limited;
    }
    return Elevation::unknown;
}

Elevation elevationOfProcess(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return Elevation::unknown;
    const Handle owned(token);
    return elevationOf(owned.get());
}

std::string nameOf(Elevation elevation) {
    switch (elevation) {
    case Elevation::standard:
        return "default";
    case Elevation::full:
        return "full";
    case Elevation::limited:
        return "limited";
    case Elevation::unknown:
        break;
    }
    return "unknown";
}

namespace {

constexpr DWORD startRights = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY |
                              TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

Handle primaryFrom(HANDLE token) {
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(token, startRights, nullptr, SecurityImpersonation, TokenPrimary,
                          &primary))
        return Handle();
    return Handle(primary);
}

std::optional<LUID> logonOf(HANDLE token) {
    TOKEN_STATISTICS statistics{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenStatistics, &statistics, sizeof statistics, &size))
        return std::nullopt;
    return statistics.AuthenticationId;
}

// The user's SID, as bytes.
std::optional<std::vector<BYTE>> userOf(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

} // namespace

Starter::Starter() : Starter(true) {}

Starter Starter::withoutLinkedToken() {
    return Starter(false);
}

Starter::Starter(bool tryLinked) {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) {
        problem_ = L"this process's token cannot be read: error " + std::to_wstring(GetLastError());
        return;
    }
    const Handle ownToken(own);
    own_ = elevationOf(ownToken.get());
    if (own_ != Elevation::full) return;

    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!GetTokenInformation(ownToken.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
        problem_ = L"the full token's linked token cannot be read: error " +
                   std::to_wstring(GetLastError());
        return;
    }
    const Handle linkedToken(linked.LinkedToken);
    // Windows hands the linked token to a caller without the TCB privilege
    // at identification level only, which starts nothing; the shell runs
    // with the same token (the same logon), so its copy serves.
    if (tryLinked) token_ = primaryFrom(linkedToken.get());
    if (token_) {
        source_ = "the linked token";
        return;
    }
    const DWORD duplicateError = tryLinked ? GetLastError() : ERROR_BAD_IMPERSONATION_LEVEL;
    DWORD shellProcessId = 0;
    if (const HWND shell = GetShellWindow()) GetWindowThreadProcessId(shell, &shellProcessId);
    if (shellProcessId == 0) {
        // No shell runs in this session (a service's or a job's own logon):
        // a double click has nothing to come from here, and the browser
        // nothing to relaunch itself through. The cases start with this
        // token; the elevated start, no different then, is skipped.
        ownTokenBecause_ = "the linked token cannot start a process (error " +
                           std::to_string(duplicateError) +
                           "), and no shell runs in this session to take the ordinary one from";
        return;
    }
    const Handle shell(shellProcessId
                           ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellProcessId)
                           : nullptr);
    HANDLE shellToken = nullptr;
    if (!shell || !OpenProcessToken(shell.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &shellToken)) {
        problem_ =
            L"the linked token cannot start a process (error " + std::to_wstring(duplicateError) +
            L"), and the shell's token cannot be had: error " + std::to_wstring(GetLastError());
        return;
    }
    const Handle shellOwned(shellToken);
    // What a double click gives is the shell's token: that of this logon's
    // ordinary half, or, should the job run in a logon of its own (a task
    // started with the highest privileges), that of the desktop's logon of
    // the same user. Another user's would change the profile.
    const std::optional<std::vector<BYTE>> ownUser = userOf(ownToken.get());
    if (!ownUser || userOf(shellOwned.get()) != ownUser ||
        elevationOf(shellOwned.get()) == Elevation::full) {
        problem_ = L"the linked token cannot start a process (error " +
                   std::to_wstring(duplicateError) +
                   L"), and the shell runs as another user or elevated";
        return;
    }
    token_ = primaryFrom(shellOwned.get());
    if (!token_) {
        problem_ =
            L"the shell's token cannot be duplicated: error " + std::to_wstring(GetLastError());
        return;
    }
    const std::optional<LUID> linkedLogon = logonOf(linkedToken.get());
    const std::optional<LUID> shellLogon = logonOf(shellOwned.get());
    const bool sameLogon = linkedLogon && shellLogon &&
                           linkedLogon->LowPart == shellLogon->LowPart &&
                           linkedLogon->HighPart == shellLogon->HighPart;
    source_ = sameLogon ? "the linked token, as the shell holds it"
                        : "the shell's token (the desktop's logon, not this job's)";
}

Starter Starter::withOwnToken() {
    HANDLE own = nullptr;
    Elevation elevation = Elevation::unknown;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) {
        const Handle owned(own);
        elevation = elevationOf(owned.get());
    }
    return Starter(elevation);
}

Elevation Starter::gives() const {
    return token_ ? elevationOf(token_.get()) : own_;
}

std::string Starter::description() const {
    std::string text = nameOf(own_);
    if (!ownTokenBecause_.empty())
        return text + ": started with this token, as " + ownTokenBecause_;
    if (!token_) return text + ": started with this token";
    text += ": started with " + source_;
    if (!call_.empty()) text += " (" + call_ + ")";
    return text;
}

bool Starter::start(const std::wstring& application, std::wstring commandLine,
                    std::wstring& environmentBlock, const std::wstring& currentFolder,
                    STARTUPINFOW& startup, PROCESS_INFORMATION& created, DWORD& error) const {
    constexpr DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    const wchar_t* folder = currentFolder.empty() ? nullptr : currentFolder.c_str();
    bool started = false;
    if (!token_) {
        started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 flags, environmentBlock.data(), folder, &startup, &created);
        call_ = "CreateProcessW";
    } else {
        // A token that is not a restricted form of this process's own needs
        // a privilege an administrator does not hold (ERROR_PRIVILEGE_NOT_HELD)
        // for CreateProcessAsUserW; CreateProcessWithTokenW takes it with the
        // impersonation privilege. Wine's CreateProcessWithTokenW ignores the
        // token, its CreateProcessAsUserW does not.
        std::wstring line = commandLine;
        started =
            CreateProcessAsUserW(token_.get(), application.c_str(), line.data(), nullptr, nullptr,
                                 FALSE, flags, environmentBlock.data(), folder, &startup, &created);
        call_ = "CreateProcessAsUserW";
        if (!started) {
            const DWORD asUserError = GetLastError();
            started =
                CreateProcessWithTokenW(token_.get(), 0, application.c_str(), commandLine.data(),
                                        flags, environmentBlock.data(), folder, &startup, &created);
            call_ = "CreateProcessWithTokenW, after CreateProcessAsUserW's error " +
                    std::to_string(asUserError);
        }
    }
    error = started ? 0 : GetLastError();
    return started;
}

// --- Windows -----------------------------------------------------------------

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
    if (!title.empty()) return title;
    // Of another process's window GetWindowText reads the text only when the
    // window has a caption; the window itself answers WM_GETTEXT whatever
    // its style.
    return testsupport::windowText(window);
}

bool isShownAppWindow(HWND window) {
    RECT area{};
    return IsWindowVisible(window) && !GetWindow(window, GW_OWNER) &&
           GetWindowRect(window, &area) && area.right > area.left && area.bottom > area.top;
}

LONGLONG performanceCounter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double millisecondsBetween(LONGLONG from, LONGLONG to) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

namespace {
// Where the show events of this thread's watch go (the hook takes no context).
thread_local std::map<HWND, LONGLONG>* activeShows = nullptr;
} // namespace

void CALLBACK WindowWatch::onShow(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                                  DWORD) {
    if (activeShows && window && object == OBJID_WINDOW && child == CHILDID_SELF)
        activeShows->emplace(window, performanceCounter());
}

WindowWatch::WindowWatch(Belongs belongs) : belongs_(std::move(belongs)) {
    const std::vector<HWND> windows = topLevelWindows();
    before_.insert(windows.begin(), windows.end());
    activeShows = &shownAt_;
    hook_ = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, onShow, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
}

WindowWatch::~WindowWatch() {
    if (hook_) UnhookWinEvent(hook_);
    if (activeShows == &shownAt_) activeShows = nullptr;
}

std::optional<WindowWatch::Shown> WindowWatch::wait(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // The show events come as messages to this thread.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        const LONGLONG seen = performanceCounter();
        for (const HWND window : topLevelWindows()) {
            if (before_.count(window) || !isShownAppWindow(window)) continue;
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            auto judged = judged_.find(process);
            if (judged == judged_.end()) {
                const std::optional<bool> belongs = belongs_(process);
                if (!belongs) continue; // judged at the next scan
                judged = judged_.emplace(process, *belongs).first;
            }
            if (!judged->second) continue;
            const auto shown = shownAt_.find(window);
            return Shown{window, process, shown == shownAt_.end() ? seen : shown->second};
        }
        if (GetTickCount64() > deadline) return std::nullopt;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

} // namespace e2e::realbrowser
