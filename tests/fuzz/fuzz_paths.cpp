// Path rule: normalising is idempotent, uses backslashes only, folds every run
// of separators but a share's or device's leading pair, and keeps the volume
// prefix; the file-system form is the path or a device path.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "paths.hpp"
#include "text.hpp"

using namespace launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = fuzz::text(data, size, u"\\/.:aCz?UNC|x ");
    const std::u16string normal = normalizePath(input);
    if (normal.empty() || normalizePath(normal) != normal) std::abort();
    if (normal.find(u'/') != std::u16string::npos) std::abort();

    // The volume is kept, up to its separators: the same elements in the same
    // order, and the same volume again when the result is read back.
    std::u16string prefix;
    for (char16_t c : input.substr(0, volumeLength(input)))
        if (!isSeparator(c)) prefix += c;
    std::u16string kept;
    for (char16_t c : normal.substr(0, volumeLength(normal)))
        if (!isSeparator(c)) kept += c;
    if (kept != prefix) std::abort();
    if (normal.find(u"\\\\", 1) != std::u16string::npos) std::abort();

    // Joining two halves gives a normal path too, or nothing when both are empty.
    const std::size_t half = input.size() / 2;
    const std::u16string joined = joinPath(
        {std::u16string_view(input).substr(0, half), std::u16string_view(input).substr(half)});
    if (joined.empty() != input.empty()) std::abort();
    if (!joined.empty() && normalizePath(joined) != joined) std::abort();

    if (parentFolder(input).size() > input.size()) std::abort();

    // The file-system form, with the normal form standing in for the system's
    // full path: the path as written, or, only when the path or the full path
    // is long and the path no device path, the full path in device form.
    const std::u16string form = fileSystemPath(input, normal);
    const bool isLong = utf8Length(input) >= extendedLengthThreshold ||
                        utf8Length(normal) >= extendedLengthThreshold;
    const bool extended = isLong && !isDevicePath(input) && isAbsolutePath(normal);
    if (extended ? form != extendedLengthForm(normal) : form != input) std::abort();
    if (extended && (!isDevicePath(form) || volumeLength(form) < 4)) std::abort();
    return 0;
}
