// What the real-browser cases ask of the system: the processes a run caused,
// found by the address the run gave the launcher (read from each process's
// command line, wherever the process came from), the token a user's double
// click would give, and the windows that show.
#pragma once

#include "process_run.hpp"
#include "win32_handle.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

namespace e2e::realbrowser {

bool samePath(const std::wstring& a, const std::wstring& b);

// --- Processes ---------------------------------------------------------------

struct ProcessEntry {
    DWORD id;
    DWORD parent;
};

std::vector<ProcessEntry> runningProcesses();

using testsupport::imageOf;
std::optional<std::wstring> imageOf(DWORD id);

// The command line the process was started with, as its own GetCommandLineW
// gives it; none when it cannot be read (yet: a process that is still
// setting itself up has none, on Windows and under Wine).
std::optional<std::wstring> commandLineOf(HANDLE process);

ULONGLONG creationTimeOf(HANDLE process);

// Whether the process has ended: its handle signalled and its end recorded
// (an exit time). Under Wine a new process's handle reads signalled from the
// moment it is made until its first thread is, which its creator asks for in
// a second call; in between, its exit code reads STILL_ACTIVE and it has no
// exit time. A process caught there has not ended: it is being started.
bool hasEnded(HANDLE process);

// Waits up to timeoutMs for the process to end; whether it did.
bool waitForEnd(HANDLE process, DWORD timeoutMs);

// How many calls of waitForEnd, in this process so far, met a process whose
// handle read signalled before it had ended: whether that matters here.
unsigned waitsThatMetAnUnstartedProcess();

// Opens a process for looking at it (and with the extra rights asked for);
// an empty handle for a process that cannot be opened.
launcher::Handle openProcess(DWORD id, DWORD extraRights = 0);

// Whether the command line of the process carries one of the texts; none
// while it cannot be read.
std::optional<bool> carriesAny(HANDLE process, const std::vector<std::wstring>& texts);

// The processes a run caused: those whose command line carries one of the
// texts (the run's addresses), and every process descended from one of them.
// A process whose id names a parent that was created after it is no
// descendant (the id was reused). Processes that cannot be opened are
// skipped; one whose command line cannot be read yet, because it was only
// just created, is asked again for a moment. Each handle may end the process
// and be waited on.
std::vector<launcher::Handle> processesCarrying(const std::vector<std::wstring>& texts);

// How often, in this process so far, processesCarrying met a process whose
// command line could not be read at first and asked again, and how often a
// later ask read it: whether the second ask matters on this system.
struct LateReads {
    unsigned askedAgain = 0, readLater = 0;
};
LateReads commandLinesAskedAgain();

// Ends what processesCarrying finds, again and again until nothing is found
// (a process may start another while it is being ended) or the deadline has
// passed; returns what still runs then, one line each.
std::vector<std::wstring> endProcessesCarrying(const std::vector<std::wstring>& texts,
                                               DWORD deadlineMs);

// The processes of this session that run the image.
std::vector<DWORD> processesRunning(const std::wstring& image);

// Waits until no process of this session runs the image; what still runs at
// the deadline, one line each.
std::vector<std::wstring> waitUntilNoneRuns(const std::wstring& image, DWORD deadlineMs);

// --- Tokens ------------------------------------------------------------------

// TokenElevationType: default (no split pair: UAC off, or an ordinary
// account), full (the elevated half of a split pair), limited (its other
// half, which Explorer runs with).
enum class Elevation { standard, full, limited, unknown };
Elevation elevationOf(HANDLE token);
Elevation elevationOfProcess(HANDLE process);
std::string nameOf(Elevation elevation);

// How the cases start the launcher and the browser: with this process's own
// token, or, when that is the full token of a split pair, with the linked
// ordinary token, as a user's double click in Explorer would. Where the
// linked token cannot start a process and no shell runs to take it from,
// with this process's own token after all (ownTokenBecause says why).
class Starter {
public:
    Starter();
    // Starts with this process's own token whatever it is: an elevated start.
    static Starter withOwnToken();
    // As Starter(), as if the linked token could start no process: what a
    // job without one meets (Windows hands it out at identification level).
    static Starter withoutLinkedToken();

    Elevation own() const { return own_; }
    // The kind of token the starts take.
    Elevation gives() const;
    // Why a full token is used where a double click would give the ordinary
    // one; empty when it is not.
    const std::string& ownTokenBecause() const { return ownTokenBecause_; }
    // Empty when processes can be started as described; else why not.
    const std::wstring& problem() const { return problem_; }
    // Which token starts take, and how, for the summary.
    std::string description() const;

    // CreateProcess's arguments, always suspended and with a Unicode
    // environment block; false, with GetLastError's answer in error, when
    // the process could not be created.
    bool start(const std::wstring& application, std::wstring commandLine,
               std::wstring& environmentBlock, const std::wstring& currentFolder,
               STARTUPINFOW& startup, PROCESS_INFORMATION& created, DWORD& error) const;

private:
    explicit Starter(Elevation own) : own_(own) {}
    explicit Starter(bool tryLinked);
    Elevation own_ = Elevation::unknown;
    launcher::Handle token_; // none: this process's own
    std::string source_;     // where token_ came from
    std::string ownTokenBecause_;
    std::wstring problem_;
    mutable std::string call_; // the call that last started a process
};

// --- Windows -----------------------------------------------------------------

std::vector<HWND> topLevelWindows();
std::wstring titleOf(HWND window);

// A window that counts: visible, unowned, of nonzero size.
bool isShownAppWindow(HWND window);

// Watches for the first shown top-level window that was not there when the
// watch began and whose process belongs (the predicate may answer "not yet"
// for a process it cannot judge yet). The time a window showed is taken from
// the system's show events where they arrive (Windows), else from the scan
// that first saw it (Wine sends none to other processes).
class WindowWatch {
public:
    using Belongs = std::function<std::optional<bool>(DWORD process)>;
    explicit WindowWatch(Belongs belongs);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    struct Shown {
        HWND window;
        DWORD process;
        LONGLONG at; // QueryPerformanceCounter
    };
    std::optional<Shown> wait(DWORD timeoutMs);

private:
    static void CALLBACK onShow(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD);
    Belongs belongs_;
    std::set<HWND> before_;
    std::map<DWORD, bool> judged_;
    std::map<HWND, LONGLONG> shownAt_;
    HWINEVENTHOOK hook_ = nullptr;
};

LONGLONG performanceCounter();
double millisecondsBetween(LONGLONG from, LONGLONG to);

// --- The stand-in browser -----------------------------------------------------

// What the cases under Wine ask of the stand-in browser (stand-in-browser.exe,
// copied to Edge's and Chrome's places) through its environment: to show
// each window only this many milliseconds after it made it; and, when the
// second variable is set, to show a first-run page, so titled, in place of
// the app window at the first start in its profile (its folder).
constexpr const wchar_t* standInShowsAfterVariable = L"LAUNCHER_E2E_STAND_IN_SHOWS_AFTER_MS";
constexpr const wchar_t* standInFirstRunVariable = L"LAUNCHER_E2E_STAND_IN_FIRST_RUN";
constexpr const wchar_t* standInFirstRunTitle = L"Welcome to Microsoft Edge";

} // namespace e2e::realbrowser
