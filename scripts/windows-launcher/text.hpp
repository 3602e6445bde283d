// Small text helpers shared by the launcher's pure logic. Paths and
// environment texts are UTF-16 (std::u16string) on every platform, so the
// same code runs in the Windows build and in the native unit tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

// Lower-cases ASCII letters only; every other code unit is kept.
std::u16string asciiLower(std::u16string_view text);

// Compares two texts with ASCII letters matched regardless of case.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Widens an ASCII text to UTF-16.
std::u16string widen(std::string_view ascii);

// The number of bytes the UTF-16 text takes in UTF-8 (an unpaired surrogate
// counts as the three bytes of its replacement character).
std::size_t utf8Length(std::u16string_view text);

} // namespace launcher
