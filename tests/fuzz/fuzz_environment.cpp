// The child's environment: each name once, the last value of each name at its
// own place, nothing reordered or invented but SYSTEMROOT when none is there;
// the block splits back into the same entries.
#include <cstdlib>
#include <set>

#include "child_process.hpp"
#include "fuzz_input.hpp"
#include "text.hpp"

using namespace launcher;

namespace {

std::optional<std::u16string> nameOf(const std::u16string& entry) {
    const std::size_t equals = entry.find(u'=', 1);
    if (equals == std::u16string::npos) return std::nullopt;
    return asciiLower(entry.substr(0, equals));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::u16string> entries =
        fuzz::pieces(fuzz::text(data, size, u"=aAbBsS\n1"), u'\n');
    const std::vector<std::u16string> result = childEnvironment(entries, u"C:\\root");

    // Expected: walk the input, keeping each entry that is the last of its name.
    std::vector<std::u16string> expected;
    bool hasSystemRoot = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty()) continue;
        const std::optional<std::u16string> name = nameOf(entries[i]);
        bool last = true;
        for (std::size_t j = i + 1; name && j < entries.size(); ++j)
            last = last && nameOf(entries[j]) != name;
        if (!last) continue;
        hasSystemRoot = hasSystemRoot || name == u"systemroot";
        expected.push_back(entries[i]);
    }
    if (!hasSystemRoot) expected.push_back(u"SYSTEMROOT=C:\\root");
    if (result != expected) std::abort();

    std::set<std::u16string> names;
    for (const std::u16string& entry : result)
        if (const auto name = nameOf(entry); name && !names.insert(*name).second) std::abort();

    const std::u16string block = environmentBlock(result);
    if (block.size() < 2 || block.substr(block.size() - 2) != std::u16string(2, u'\0'))
        std::abort();
    std::vector<std::u16string> back = fuzz::pieces(block.substr(0, block.size() - 2), u'\0');
    if (back != result) std::abort();
    return 0;
}
