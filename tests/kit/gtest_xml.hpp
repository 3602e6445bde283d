// Reads the XML report a GoogleTest program writes with --gtest_output=xml:
// each <testcase> with its outcome and, for a skip, its reason. Only that
// writer's output is read (no DTD, no namespaces); UTF-8 text stays UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class Outcome { passed, failed, skipped };

struct TestCase {
    std::string name; // "Suite.Name"
    Outcome outcome = Outcome::passed;
    std::string reason; // a skip's message, without the file:line GoogleTest puts first
};

struct Tally {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

inline Tally tally(const std::vector<TestCase>& cases) {
    Tally counts;
    for (const TestCase& c : cases) {
        if (c.outcome == Outcome::passed) ++counts.passed;
        if (c.outcome == Outcome::failed) ++counts.failed;
        if (c.outcome == Outcome::skipped) ++counts.skipped;
    }
    return counts;
}

namespace detail {

inline void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of an attribute value with its character references resolved;
// nullopt for a reference that is not one.
inline std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            if (digits.empty()) return std::nullopt;
            unsigned long code = 0;
            for (const char d : digits) {
                int value = -1;
                if (d >= '0' && d <= '9')
                    value = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    value = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    value = d - 'A' + 10;
                if (value < 0 || code > 0x10FFFF) return std::nullopt;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
            }
            if (code > 0x10FFFF) return std::nullopt;
            appendUtf8(out, code);
        } else {
            return std::nullopt;
        }
        i = end;
    }
    return out;
}

// The value of attribute `name` in the start tag `tag` (from '<' to '>').
inline std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos;
         at = tag.find(name, at + 1)) {
        const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\n');
        const std::size_t quote = at + name.size() + 1;
        if (!startsWord || quote >= tag.size() || tag[at + name.size()] != '=' || tag[quote] != '"')
            continue;
        const std::size_t close = tag.find('"', quote + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return unescape(tag.substr(quote + 1, close - quote - 1));
    }
    return std::nullopt;
}

// GoogleTest starts a skip's message with "file:line" and a line break.
inline std::string withoutLocation(const std::string& message) {
    const std::size_t lineEnd = message.find('\n');
    if (lineEnd == std::string::npos) return message;
    const std::string_view first(message.data(), lineEnd);
    const std::size_t colon = first.rfind(':');
    const bool location = colon != std::string_view::npos && colon + 1 < first.size() &&
                          first.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    return location ? message.substr(lineEnd + 1) : message;
}

} // namespace detail

// Every test case of the report, in its order; nullopt when the text is not
// a whole report (no <testsuites>, a case not closed, an attribute broken).
inline std::optional<std::vector<TestCase>> readReport(std::string_view xml) {
    if (xml.find("<testsuites") == std::string_view::npos ||
        xml.find("</testsuites>") == std::string_view::npos)
        return std::nullopt;
    std::vector<TestCase> cases;
    for (std::size_t at = xml.find("<testcase "); at != std::string_view::npos;
         at = xml.find("<testcase ", at + 1)) {
        const std::size_t tagEnd = xml.find('>', at);
        if (tagEnd == std::string_view::npos) return std::nullopt;
        const std::string_view tag = xml.substr(at, tagEnd - at + 1);
        const auto name = detail::attribute(tag, "name");
        const auto suite = detail::attribute(tag, "classname");
        const auto result = detail::attribute(tag, "result");
        if (!name || !suite) return std::nullopt;
        TestCase c{*suite + "." + *name, Outcome::passed, {}};
        std::string_view body;
        if (tag.size() < 2 || tag[tag.size() - 2] != '/') {
            const std::size_t close = xml.find("</testcase>", tagEnd);
            if (close == std::string_view::npos) return std::nullopt;
            body = xml.substr(tagEnd + 1, close - tagEnd - 1);
        }
        if (body.find("<failure") != std::string_view::npos) {
            c.outcome = Outcome::failed;
        } else if (const std::size_t skip = body.find("<skipped"); skip != std::string_view::npos) {
            c.outcome = Outcome::skipped;
            const std::size_t skipEnd = body.find('>', skip);
            if (skipEnd == std::string_view::npos) return std::nullopt;
            const auto message =
                detail::attribute(body.substr(skip, skipEnd - skip + 1), "message");
            if (!message) return std::nullopt;
            c.reason = detail::withoutLocation(*message);
        } else if (result && *result == "skipped") {
            c.outcome = Outcome::skipped;
        } else if (result && *result == "suppressed") {
            c.outcome = Outcome::skipped;
            c.reason = "disabled";
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace kit
