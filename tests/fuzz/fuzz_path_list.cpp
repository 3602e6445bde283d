// PATH splitting and the extension list: no empty entry, no quote left in an
// entry, every entry a piece of the input; extensions lower-case, dotted.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "program_lookup.hpp"

using namespace launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = fuzz::text(data, size, u";\"aB.\\ ");
    std::u16string unquoted;
    for (char16_t c : input)
        if (c != u'"') unquoted += c;

    std::size_t separators = 0;
    for (char16_t c : input)
        separators += c == u';';
    const std::vector<std::u16string> entries = splitPathList(input);
    if (entries.size() > separators + 1) std::abort();
    for (const std::u16string& entry : entries) {
        if (entry.empty() || entry.find(u'"') != std::u16string::npos) std::abort();
        if (unquoted.find(entry) == std::u16string::npos) std::abort();
    }

    for (const std::u16string& extension : extensionList(input)) {
        if (extension.size() < 2 || extension.front() != u'.') {
            if (extension != u".") std::abort(); // an item of just "." stays "."
        }
        for (char16_t c : extension)
            if (c == u';' || (c >= u'A' && c <= u'Z')) std::abort();
    }
    return 0;
}
