// Which Windows the tests run on. The same test programs run under Wine (in
// `make test`) and on Windows (from the test kit); a case that only one of
// them can show skips on the other with a reason that starts with the words
// below, so a reader of the results tells a platform's skip from any other.
#pragma once

#include <windows.h>

namespace testsupport {

// Wine's ntdll exports wine_get_version; Windows' does not.
inline bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace testsupport

// Skip reasons: "needs Windows: <why Wine cannot show it>" and
// "needs Wine: <why Windows cannot do it>".
#define SKIP_UNDER_WINE(why)                                                                       \
    do {                                                                                           \
        if (testsupport::runningUnderWine()) GTEST_SKIP() << "needs Windows: " << why;             \
    } while (false)
#define SKIP_ON_WINDOWS(why)                                                                       \
    do {                                                                                           \
        if (!testsupport::runningUnderWine()) GTEST_SKIP() << "needs Wine: " << why;               \
    } while (false)
