// Walks a program's wizard the way a user would: starts the program, finds
// its top-level window, and performs the steps named on its own command line,
// each waiting (bounded) for its condition, since pages change on their own
// time.
//
//   wizard_driver.exe [--timeout SECONDS] STEP... -- PROGRAM [ARGUMENT...]
//
// Steps:
//   title-contains TEXT     the wizard's title contains TEXT
//   text-contains TEXT      a visible control of the program (any depth, in the
//                           wizard or a message box) has a text containing TEXT
//   click-button BUTTON     presses the button with that control id (digits:
//                           NSIS has 1 = Next/Install/Finish, 2 = Cancel,
//                           3 = Back) or that label (as shown, or with every
//                           "&" left out), once it is visible and enabled
//   checkbox-checked LABEL  the check box labelled LABEL is ticked
//   checkbox-unchecked LABEL  the check box labelled LABEL is not ticked
//   confirm                 a message box of the program appears: presses its
//                           Yes (or OK)
//   wait-exit CODE          the program ends with exit code CODE
//   dump                    prints the title and every visible text
//   shown TEXT              the title, or a visible control of the wizard, shows
//                           a text containing TEXT as the user sees it: where the
//                           control takes "&" as the mark of an access key (a
//                           button, a static text without SS_NOPREFIX), "&&"
//                           shows as "&" and the key's mark is gone. Prints
//                           'shown: [CLASS ID] "TEXT SEEN" access keys "KEYS"'
//                           for each (the title as "[title]"; line ends as
//                           \r and \n)
//   pause FILE              for a picture: has the wizard redraw the page it
//                           shows, prints "paused LEFT TOP RIGHT BOTTOM" (the
//                           wizard's rectangle on the screen), the page's
//                           texts as dump does and "waiting for FILE", then
//                           waits until FILE exists and deletes it. A page that moves on by itself
//                           (a progress page) is held by the program: see set-event
//   set-event NAME          sets the named event NAME (an auto-reset one,
//                           created when missing), which a setup.exe built
//                           for the pictures waits for on each progress page
//
// Exit status: 0 when every step passed, 1 when one did not (it prints what
// it saw, and a program still running is ended), 2 on a bad command line.
// Texts are compared as UTF-16, exactly (case included); output is UTF-8.
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32_handle.hpp"
#include "window_text.hpp"
#include <shellapi.h>
#include <windows.h>

namespace {

using launcher::Handle;

void print(std::wstring_view text) {
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
    utf8 += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

using testsupport::windowText;

std::wstring withoutAmpersands(std::wstring text) {
    std::erase(text, L'&');
    return text;
}

std::wstring className(HWND window) {
    std::wstring name(256, L'\0'); // window class names are at most 256 characters
    name.resize(
        static_cast<size_t>(GetClassNameW(window, name.data(), static_cast<int>(name.size()))));
    return name;
}

// Whether the control draws its text with "&" marking an access key: every
// button, and a static text unless it says SS_NOPREFIX (a static picture
// draws no text).
bool marksAccessKeys(HWND window) {
    const std::wstring name = className(window);
    if (name == L"Button") return true;
    if (name != L"Static") return false;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    const bool drawsText = type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
    return drawsText && (style & SS_NOPREFIX) == 0;
}

// A text on one line: its line ends written as \r and \n.
std::wstring oneLine(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        out += c == L'\r' ? L"\\r" : c == L'\n' ? L"\\n" : std::wstring(1, c);
    return out;
}

// A text as the control shows it, and the characters it underlines as access
// keys: "&&" is one "&", "&x" an underlined x, a last lone "&" nothing.
struct Shown {
    std::wstring text;
    std::wstring keys;
};
Shown shownText(const std::wstring& text, bool marks) {
    if (!marks) return {text, L""};
    Shown shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            shown.text += text[i];
        } else if (i + 1 < text.size()) {
            ++i;
            shown.text += text[i];
            if (text[i] != L'&') shown.keys += text[i];
        }
    }
    return shown;
}

// The visible top-level windows of one process, in Z order.
std::vector<HWND> topLevelWindows(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId && IsWindowVisible(window)) s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The wizard: the program's visible top-level window that no other window owns.
HWND findWizard(DWORD processId) {
    for (HWND window : topLevelWindows(processId))
        if (GetWindow(window, GW_OWNER) == nullptr) return window;
    return nullptr;
}

// A message box: a visible dialog of the program that another window owns.
HWND findMessageBox(DWORD processId) {
    for (HWND window : topLevelWindows(processId))
        if (GetWindow(window, GW_OWNER) != nullptr && className(window) == L"#32770") return window;
    return nullptr;
}

// Every visible descendant of `parent` (child dialogs and their controls).
std::vector<HWND> visibleDescendants(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM context) -> BOOL {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool isButton(HWND window) {
    return className(window) == L"Button";
}

bool isDigits(std::wstring_view text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// The visible button of the wizard that `which` names: a control id (digits)
// or a label, as the button shows it or with its "&" marks left out.
HWND findButton(HWND wizard, const std::wstring& which) {
    const bool byId = isDigits(which);
    const int id = byId ? static_cast<int>(std::wcstol(which.c_str(), nullptr, 10)) : 0;
    const std::wstring label = withoutAmpersands(which);
    for (HWND window : visibleDescendants(wizard)) {
        if (!isButton(window)) continue;
        const std::wstring text = windowText(window);
        if (byId ? GetDlgCtrlID(window) == id
                 : shownText(text, true).text == which || withoutAmpersands(text) == label)
            return window;
    }
    return nullptr;
}

std::wstring describe(HWND wizard) {
    std::wstring out = L"title: \"" + windowText(wizard) + L"\"";
    for (HWND window : visibleDescendants(wizard)) {
        const std::wstring text = windowText(window);
        if (text.empty()) continue;
        out += L"\n  [" + className(window) + L" " + std::to_wstring(GetDlgCtrlID(window));
        if (isButton(window)) {
            DWORD_PTR state = 0;
            SendMessageTimeoutW(window, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 1000, &state);
            if (state == BST_CHECKED) out += L" checked";
            if (!IsWindowEnabled(window)) out += L" disabled";
        }
        out += L"] \"" + text + L"\"";
    }
    return out;
}

struct Step {
    std::wstring name;
    std::wstring argument;
};

// The names of the steps that take one argument, and of those that take none.
bool takesArgument(std::wstring_view name) {
    return name == L"title-contains" || name == L"text-contains" || name == L"click-button" ||
           name == L"checkbox-checked" || name == L"checkbox-unchecked" || name == L"wait-exit" ||
           name == L"pause" || name == L"set-event" || name == L"shown";
}
bool takesNone(std::wstring_view name) {
    return name == L"confirm" || name == L"dump";
}

// Quotes one argument by the rules CommandLineToArgvW reads back; but an
// NSIS uninstaller's "_?=FOLDER" stays as written, blanks and all: NSIS reads
// it, last on the line, unquoted.
std::wstring quoted(const std::wstring& argument) {
    if (argument.starts_with(L"_?=")) return argument;
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class Driver {
public:
    Driver(HANDLE process, DWORD processId, DWORD timeoutMs)
        : process_(process), processId_(processId), timeoutMs_(timeoutMs) {}

    // Performs one step; prints why when it does not pass in time.
    bool perform(const Step& step) {
        std::wstring seen;
        const DWORD start = GetTickCount();
        for (;;) {
            const bool ended = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
            if (attempt(step, seen)) {
                print(L"ok: " + step.name + L" (" + std::to_wstring(GetTickCount() - start) +
                      L" ms)");
                return true;
            }
            if (ended || GetTickCount() - start > timeoutMs_) break;
            Sleep(50);
        }
        print(L"FAILED: " + step.name +
              (step.argument.empty() ? L"" : L" \"" + step.argument + L"\"") +
              (seen.empty() ? L"" : L": " + seen));
        DWORD code = 0;
        if (GetExitCodeProcess(process_, &code) && code != STILL_ACTIVE)
            print(L"the program ended with exit code " + std::to_wstring(code));
        else if (HWND wizard = findWizard(processId_))
            print(describe(wizard));
        else
            print(L"the program shows no window");
        return false;
    }

private:
    // One look at the program: true when the step's condition holds (and its
    // action was taken); else `seen` says what was there instead.
    bool attempt(const Step& step, std::wstring& seen) {
        if (step.name == L"wait-exit") {
            DWORD code = 0;
            if (!GetExitCodeProcess(process_, &code) || code == STILL_ACTIVE) {
                seen = L"the program is still running";
                return false;
            }
            seen = L"exit code " + std::to_wstring(code);
            return std::to_wstring(code) == step.argument;
        }
        if (step.name == L"set-event") return setEvent(step.argument, seen);
        if (step.name == L"confirm") {
            const HWND box = findMessageBox(processId_);
            if (box == nullptr) {
                seen = L"no message box";
                return false;
            }
            const int answer = GetDlgItem(box, IDYES) ? IDYES : IDOK;
            if (GetDlgItem(box, answer) == nullptr) {
                seen = L"a message box without Yes or OK: " + describe(box);
                return false;
            }
            print(L"confirmed: " + describe(box));
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
            return true;
        }
        const HWND wizard = findWizard(processId_);
        if (wizard == nullptr) {
            seen = L"no window";
            return false;
        }
        if (step.name == L"dump") {
            print(describe(wizard));
            return true;
        }
        if (step.name == L"pause") return pause(wizard, step.argument, seen);
        if (step.name == L"shown") return shown(wizard, step.argument, seen);
        if (step.name == L"title-contains") {
            seen = L"the title is \"" + windowText(wizard) + L"\"";
            return windowText(wizard).find(step.argument) != std::wstring::npos;
        }
        if (step.name == L"text-contains") {
            for (HWND top : topLevelWindows(processId_))
                for (HWND window : visibleDescendants(top))
                    if (windowText(window).find(step.argument) != std::wstring::npos) return true;
            seen = L"no visible text contains it";
            return false;
        }
        const HWND button = findButton(wizard, step.argument);
        if (button == nullptr) {
            seen = L"no such visible button";
            return false;
        }
        if (step.name == L"click-button") {
            if (!IsWindowEnabled(button)) {
                seen = L"the button is disabled";
                return false;
            }
            // Posted, not sent: the program may answer with a modal message box.
            PostMessageW(GetParent(button), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            return true;
        }
        DWORD_PTR state = 0;
        if (!SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 1000, &state)) {
            seen = L"the check box does not answer";
            return false;
        }
        const bool wanted = step.name == L"checkbox-checked";
        seen = state == BST_CHECKED ? L"it is checked" : L"it is not checked";
        return (state == BST_CHECKED) == wanted;
    }

    static bool shown(HWND wizard, const std::wstring& wanted, std::wstring& seen) {
        std::vector<std::pair<std::wstring, Shown>> texts{
            {L"title", shownText(windowText(wizard), false)}};
        for (HWND window : visibleDescendants(wizard))
            texts.emplace_back(className(window) + L" " + std::to_wstring(GetDlgCtrlID(window)),
                               shownText(windowText(window), marksAccessKeys(window)));
        bool found = false;
        for (const auto& [where, text] : texts) {
            if (text.text.find(wanted) == std::wstring::npos) continue;
            print(L"shown: [" + where + L"] \"" + oneLine(text.text) + L"\" access keys \"" +
                  text.keys + L"\"");
            found = true;
        }
        if (!found) seen = L"nothing shows it";
        return found;
    }

    static bool setEvent(const std::wstring& name, std::wstring& seen) {
        const Handle event(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
        if (event && SetEvent(event.get())) return true;
        seen = L"the event cannot be set (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }

    bool pause(HWND wizard, const std::wstring& file, std::wstring& seen) {
        // The page and every control on it paint now: each is sent its
        // WM_PAINT, and the call returns once all have painted. The sent
        // WM_NULL comes back once the wizard's thread has handled what was
        // queued before it. The caller still reads the screen until it shows
        // the page: the display server draws on its own time.
        if (!RedrawWindow(wizard, nullptr, nullptr,
                          RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN |
                              RDW_UPDATENOW)) {
            seen = L"the page cannot be redrawn";
            return false;
        }
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(wizard, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs_, &ignored)) {
            seen = L"the wizard does not answer";
            return false;
        }
        RECT rect{};
        GetWindowRect(wizard, &rect);
        print(L"paused " + std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
              std::to_wstring(rect.right) + L" " + std::to_wstring(rect.bottom) + L"\n" +
              describe(wizard) + L"\nwaiting for " + file);
        const DWORD start = GetTickCount();
        while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount() - start > timeoutMs_) {
                seen = L"no " + file + L" within the time";
                return false;
            }
            Sleep(50);
        }
        DeleteFileW(file.c_str());
        return true;
    }

    HANDLE process_;
    DWORD processId_;
    DWORD timeoutMs_;
};

int usage(const std::wstring& why) {
    print(L"wizard_driver: " + why +
          L"\nusage: wizard_driver.exe [--timeout SECONDS] STEP... -- PROGRAM [ARGUMENT...]");
    return 2;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** raw = CommandLineToArgvW(GetCommandLineW(), &count);
    if (raw == nullptr) return usage(L"the command line cannot be read");
    const std::vector<std::wstring> args(raw + 1, raw + count);
    LocalFree(raw);

    DWORD timeoutMs = 20000;
    std::vector<Step> steps;
    size_t i = 0;
    for (; i < args.size() && args[i] != L"--"; ++i) {
        if (args[i] == L"--timeout" && i + 1 < args.size() && isDigits(args[i + 1])) {
            timeoutMs = static_cast<DWORD>(std::wcstoul(args[++i].c_str(), nullptr, 10) * 1000);
        } else if (takesNone(args[i])) {
            steps.push_back({args[i], L""});
        } else if (takesArgument(args[i]) && i + 1 < args.size()) {
            steps.push_back({args[i], args[i + 1]});
            ++i;
        } else {
            return usage(L"not a step: " + args[i]);
        }
    }
    if (i + 1 >= args.size()) return usage(L"no program after --");

    std::wstring commandLine;
    for (size_t j = i + 1; j < args.size(); ++j)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(args[j]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(args[i + 1].c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
        print(L"wizard_driver: cannot start " + args[i + 1] + L" (error " +
              std::to_wstring(GetLastError()) + L")");
        return 1;
    }
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);

    Driver driver(process.get(), info.dwProcessId, timeoutMs);
    bool passed = true;
    for (const Step& step : steps) {
        if (!driver.perform(step)) {
            passed = false;
            break;
        }
    }
    if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
        if (passed) print(L"FAILED: the program is still running after the last step");
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
        passed = false;
    }
    return passed ? 0 : 1;
}
