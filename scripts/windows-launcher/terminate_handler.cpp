// What happens if the C++ runtime must terminate the launcher (in practice
// only when memory runs out). The runtime's default handler would print the
// exception's name, which costs the exe a demangler and a printf, and its
// abort() would show a dialog. The launcher shows nothing and reports
// nothing: it ends at once with its usual status, 0.
#include <windows.h>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() {
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;) {
        // TerminateProcess does not return for the current process.
    }
}

} // namespace __gnu_cxx
