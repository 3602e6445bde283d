/*
 * Turns a program, its arguments and the live environment into one ProcessRequest. startChild
 * quotes and joins the elements, cleans the environment entries, packs them into a block and
 * passes the request to System. The other functions work on text alone and touch no system state.
 */
#include "child_process.hpp"

#include "text.hpp"

#include <unordered_set>

namespace launcher {

namespace {

// The name of an environment entry: the text before the first '=' that is
// not its first character (so "=C:=C:\x" is named "=C:"). None for entries
// without such a '='.
std::optional<std::u16string_view> entryName(std::u16string_view entry) {
    const std::size_t equals = entry.find(u'=', 1);
    if (equals == std::u16string_view::npos) return std::nullopt;
    return entry.substr(0, equals);
}

} // namespace

std::u16string quoteArgument(std::u16string_view argument) {
    // Without the quotes an empty argument would vanish from the line and shift those after it.
    if (argument.empty()) return u"\"\"";
    const bool blank = argument.find_first_of(u" \t") != std::u16string_view::npos;
    const bool special = argument.find_first_of(u"\"\\") != std::u16string_view::npos;
    if (!blank && !special) return std::u16string(argument);
    if (!special) return u"\"" + std::u16string(argument) + u"\"";

    std::u16string out;
    if (blank) out += u'"';
    // Length of the backslash run just before the current character. Backslashes are special only
    // in front of a quote: a\"b comes out as a\\\"b, while the one in C:\a is copied once.
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            out.append(backslashes + 1, u'\\'); // double the run, then escape the quote
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    if (blank) {
        out.append(backslashes, u'\\'); // a trailing run must not escape the closing quote
        out += u'"';
    }
    return out;
}

std::u16string buildCommandLine(std::span<const std::u16string> elements) {
    std::u16string line;
    for (const std::u16string& element : elements) {
        // quoteArgument never returns empty text, so an empty line means that this is the first
        // element.
        if (!line.empty()) line += u' ';
        line += quoteArgument(element);
    }
    return line;
}

std::vector<std::u16string> childEnvironment(const std::vector<std::u16string>& entries,
                                             std::u16string_view systemRoot) {
    // Walk backwards so that the last entry of each name is the one kept.
    std::unordered_set<std::u16string> seen;
    std::vector<std::u16string> kept;
    bool hasSystemRoot = false;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->empty()) continue;
        if (const auto name = entryName(*it)) {
            const std::u16string key = asciiLower(*name);
            // A name already seen belongs to a later entry, which wins. From A=1, B=2, a=3 the
            // walk keeps a=3 and B=2, and the reversal below gives B=2, a=3.
            if (!seen.insert(key).second) continue;
            hasSystemRoot = hasSystemRoot || key == u"systemroot";
        }
        kept.push_back(*it);
    }
    std::vector<std::u16string> result(kept.rbegin(), kept.rend());
    if (!hasSystemRoot) result.push_back(u"SYSTEMROOT=" + std::u16string(systemRoot));
    return result;
}

std::u16string environmentBlock(const std::vector<std::u16string>& entries) {
    std::u16string block;
    for (const std::u16string& entry : entries) {
        // An empty entry would put two NULs in a row here and end the block early;
        // childEnvironment has dropped those.
        block += entry;
        block += u'\0';
    }
    block += u'\0';
    return block;
}

bool startChild(System& system, std::u16string_view program, std::u16string_view applicationName,
                std::span<const std::u16string> arguments, bool hiddenWindow) {
    // The child sees the program as written by the caller as its first argument, even when
    // applicationName is a longer resolved path.
    std::vector<std::u16string> elements{std::u16string(program)};
    elements.insert(elements.end(), arguments.begin(), arguments.end());

    ProcessRequest request;
    request.applicationName = std::u16string(applicationName);
    request.commandLine = buildCommandLine(elements);
    request.environmentBlock = environmentBlock(
        childEnvironment(system.environmentEntries(), readVariable(system, u"SYSTEMROOT")));
    request.hiddenWindow = hiddenWindow;
    return system.createProcess(request);
}

} // namespace launcher
