// A release's SHA256SUMS as GNU sha256sum writes and checks it, for the kit
// runner's /setup: switch: one line per file, "HASH  NAME" (text mode) or
// "HASH *NAME" (binary mode), lines ended by LF or CR LF. A line that starts
// with a backslash holds a name sha256sum escaped: \\ for a backslash, \n for
// a line break, \r for a CR. Lines of another shape (a # comment among them)
// name no file, as `sha256sum -c` ignores them. Pure: the tests build it
// natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct SumLine {
    std::string hash; // 64 hexadecimal digits, lower case
    std::string name; // as the file is named, unescaped (UTF-8)
};

namespace detail {

inline bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One line without its line end; nullopt when it names no file.
inline std::optional<SumLine> readSumLine(std::string_view line) {
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    constexpr std::size_t digits = 64;
    if (line.size() < digits + 3 || line[digits] != ' ' ||
        (line[digits + 1] != ' ' && line[digits + 1] != '*'))
        return std::nullopt;
    SumLine entry;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = line[i];
        if (!isHex(c)) return std::nullopt;
        entry.hash += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view name = line.substr(digits + 2);
    if (!escaped) {
        entry.name = name;
        return entry;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            entry.name += name[i];
            continue;
        }
        if (++i == name.size()) return std::nullopt;
        if (name[i] == '\\')
            entry.name += '\\';
        else if (name[i] == 'n')
            entry.name += '\n';
        else if (name[i] == 'r')
            entry.name += '\r';
        else
            return std::nullopt;
    }
    return entry;
}

} // namespace detail

inline std::vector<SumLine> readSums(std::string_view text) {
    std::vector<SumLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto entry = detail::readSumLine(line)) lines.push_back(std::move(*entry));
    }
    return lines;
}

// Why the file NAME, whose SHA-256 is `actual`, is not the one SHA256SUMS
// lists; nullopt when it is. A name listed twice with different hashes is
// no answer, whichever the file matches.
inline std::optional<std::string> sumProblem(const std::vector<SumLine>& sums,
                                             std::string_view name, std::string_view actual) {
    std::optional<std::string> listed;
    for (const SumLine& line : sums) {
        if (line.name != name) continue;
        if (listed && *listed != line.hash)
            return "SHA256SUMS lists " + std::string(name) + " twice, as " + *listed + " and as " +
                   line.hash;
        listed = line.hash;
    }
    if (!listed) return "SHA256SUMS does not list " + std::string(name);
    if (*listed != actual)
        return std::string(name) + " has the SHA-256 " + std::string(actual) +
               ", SHA256SUMS lists " + *listed;
    return std::nullopt;
}

} // namespace kit
