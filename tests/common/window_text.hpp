// A window's text as the window itself gives it: WM_GETTEXT, sized by
// WM_GETTEXTLENGTH. It reaches another process's window whatever its style,
// where GetWindowText reads only a caption's.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Empty when the window does not answer within a second.
inline std::wstring windowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length))
        return L"";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 1000, &copied))
        return L"";
    text.resize(copied < text.size() ? copied : text.size() - 1);
    return text;
}

} // namespace testsupport
