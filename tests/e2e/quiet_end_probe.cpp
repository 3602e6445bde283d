// Runs one standard-library operation that throws in a build with exceptions,
// or std::terminate itself, built like the launcher (no exceptions, link-time
// optimisation) and linked with its quiet end. The operation is named on the
// command line. The probe should end inside it, with status 0; when it runs on
// past the operation it ends with status 2, and when something threw and
// reached std::terminate, with status 4.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ranOn = 2;
constexpr UINT threw = 4;

// Sizes the compiler cannot see through, so every operation really runs.
volatile std::size_t tooLong = std::u16string().max_size() + 1;
volatile std::size_t beyondMemory = std::size_t{1} << 60;
volatile std::size_t pastTheEnd = 5;
// The allocator refuses counts above PTRDIFF_MAX bytes with bad_alloc, and
// counts whose bytes a size_t cannot hold with bad_array_new_length.
volatile std::size_t pastTheLargestCount = PTRDIFF_MAX / sizeof(char16_t) + 1;
volatile std::size_t pastTheAddressSpace = SIZE_MAX / sizeof(char16_t) + 1;
const char16_t* volatile noText = nullptr;
volatile std::size_t sink = 0;

std::size_t run(std::wstring_view operation) {
    if (operation == L"string-length") {
        std::u16string text(u"x");
        text.append(tooLong, u'x');
        return text.size();
    }
    if (operation == L"vector-length") {
        std::vector<char16_t> items;
        items.reserve(tooLong);
        return items.capacity();
    }
    if (operation == L"out-of-memory") {
        std::u16string text(beyondMemory, u'x');
        return text[beyondMemory - 1];
    }
    if (operation == L"allocator-size") {
        std::allocator<char16_t> allocator;
        return allocator.allocate(pastTheLargestCount) != nullptr;
    }
    if (operation == L"allocator-overflow") {
        std::allocator<char16_t> allocator;
        return allocator.allocate(pastTheAddressSpace) != nullptr;
    }
    if (operation == L"null-text") {
        const std::u16string text(noText);
        return text.size();
    }
    if (operation == L"out-of-range") {
        const std::u16string text(u"abc");
        return text.substr(pastTheEnd).size();
    }
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    // The runtime's own terminate handler, the one the launcher has.
    if (std::wstring_view(arguments) == L"terminate") std::terminate();
    // From here on a throw that reaches std::terminate says so.
    std::set_terminate([] { ExitProcess(threw); });
    sink = run(arguments);
    return ranOn;
}
