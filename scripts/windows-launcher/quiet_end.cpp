// How the launcher ends when the C++ runtime cannot go on: memory ran out, a
// length passed what a string or container can hold, an index was out of
// range, or the runtime must terminate. The launcher is built without
// exceptions, so instead of throwing, the standard library's throw helpers,
// operator new and the terminate handler all end here: the process ends at
// once with its usual status, 0, and shows and reports nothing. Replacing them
// keeps the runtime's unwinder, exception classes, demangler and error dialog
// out of the exe.
#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

[[noreturn]] void endQuietly() noexcept {
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;) {
        // TerminateProcess does not return for the current process.
    }
}

} // namespace

// The helpers the standard library's headers call where they would throw, all
// that the launcher's code reaches. Should it come to call another one, the
// library's own set is linked in with the unwinder, and the exe checks fail.
namespace std {

void __throw_bad_alloc() {
    endQuietly();
}
void __throw_bad_array_new_length() {
    endQuietly();
}
void __throw_length_error(const char*) {
    endQuietly();
}
void __throw_logic_error(const char*) {
    endQuietly();
}
void __throw_out_of_range_fmt(const char*, ...) {
    endQuietly();
}

} // namespace std

// Allocation: the library's own operator new would throw std::bad_alloc. Its
// operator new[] calls this one, and its operator delete frees with free().
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    endQuietly();
}

// What std::terminate calls; the default one prints the exception's name and
// aborts, which shows a dialog.
namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() {
    endQuietly();
}

} // namespace __gnu_cxx
