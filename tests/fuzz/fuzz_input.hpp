// Turns fuzzer bytes into UTF-16 texts drawn mostly from the characters that
// matter to the code under test, so the fuzzer reaches the interesting cases
// quickly; bytes at or above 0x80 pass through as themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::u16string text(const std::uint8_t* data, std::size_t size,
                           std::u16string_view alphabet) {
    std::u16string out;
    for (std::size_t i = 0; i < size; ++i)
        out += data[i] < 0x80 ? alphabet[data[i] % alphabet.size()] : char16_t(data[i] | 0x100);
    return out;
}

// Splits at `separator`, keeping empty pieces.
inline std::vector<std::u16string> pieces(const std::u16string& all, char16_t separator) {
    std::vector<std::u16string> out(1);
    for (char16_t c : all) {
        if (c == separator)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

} // namespace fuzz
