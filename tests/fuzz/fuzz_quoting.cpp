// Command-line quoting: any argument list, quoted and joined, reads back
// unchanged under the Windows argument rules (as CommandLineToArgvW and the
// C runtime parse the arguments after the program name).
#include <cstdlib>

#include "child_process.hpp"
#include "fuzz_input.hpp"

using namespace launcher;

namespace {

std::vector<std::u16string> parseArguments(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    for (;;) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size()) return arguments;
        std::u16string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(argument);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A NUL separates arguments: it cannot appear in a command line.
    const std::vector<std::u16string> arguments =
        fuzz::pieces(fuzz::text(data, size, u"\\\"\\ \ta\0"), u'\0');
    const std::u16string line = buildCommandLine(arguments);
    if (parseArguments(line) != arguments) std::abort();
    return 0;
}
