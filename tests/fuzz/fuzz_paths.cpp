// Path rule: normalising is idempotent, uses backslashes only, folds runs of
// separators after the volume, and keeps the volume prefix.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "paths.hpp"

using namespace launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = fuzz::text(data, size, u"\\/.:aCz?UNC|x ");
    const std::u16string normal = normalizePath(input);
    if (normal.empty() || normalizePath(normal) != normal) std::abort();
    if (normal.find(u'/') != std::u16string::npos) std::abort();

    const std::size_t volume = volumeLength(input);
    std::u16string prefix = input.substr(0, volume);
    for (char16_t& c : prefix)
        if (c == u'/') c = u'\\';
    if (normal.compare(0, prefix.size(), prefix) != 0) std::abort();
    if (normal.find(u"\\\\", volume) != std::u16string::npos) std::abort();

    // Joining two halves gives a normal path too, or nothing when both are empty.
    const std::size_t half = input.size() / 2;
    const std::u16string joined = joinPath(
        {std::u16string_view(input).substr(0, half), std::u16string_view(input).substr(half)});
    if (joined.empty() != input.empty()) std::abort();
    if (!joined.empty() && normalizePath(joined) != joined) std::abort();

    if (parentFolder(input).size() > input.size()) std::abort();
    return 0;
}
