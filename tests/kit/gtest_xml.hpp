// Reads the XML report a GoogleTest program writes with --gtest_output=xml:
// each <testcase> with its outcome, for a skip its reason, and the properties
// the case recorded (RecordProperty). Only that writer's output is read (no
// DTD, no namespaces); UTF-8 text stays UTF-8. A failure's text sits in CDATA
// sections, where anything may appear: markup is looked for outside them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class Outcome { passed, failed, skipped };

struct Property {
    std::string name;
    std::string value;
};

struct TestCase {
    std::string name; // "Suite.Name"
    Outcome outcome = Outcome::passed;
    std::string reason; // a skip's message, without the file:line GoogleTest puts first
    std::vector<Property> properties;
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

// The value of attribute `name` in the start tag `tag` (from '<' to '>'),
// read pair by pair, so that text inside another attribute's value is never
// taken for a name; nullopt when it is missing or the tag is broken.
inline std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t at = tag.find_first_of(" \n\r\t"); // past the element's name
    while (at != std::string_view::npos && at < tag.size()) {
        while (at < tag.size() && isSpace(tag[at]))
            ++at;
        const std::size_t equals = tag.find('=', at);
        if (at >= tag.size() || tag[at] == '/' || tag[at] == '>' ||
            equals == std::string_view::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"')
            return std::nullopt;
        const std::size_t close = tag.find('"', equals + 2);
        if (close == std::string_view::npos) return std::nullopt;
        if (tag.substr(at, equals - at) == name)
            return unescape(tag.substr(equals + 2, close - equals - 2));
        at = close + 1;
    }
    return std::nullopt;
}

// Where `token` next occurs in `xml` at or after `from`, outside CDATA
// sections; npos when it does not, or when a section is not closed.
inline std::size_t findMarkup(std::string_view xml, std::string_view token, std::size_t from) {
    constexpr std::string_view open = "<![CDATA[";
    constexpr std::string_view close = "]]>";
    for (std::size_t at = from; at < xml.size();) {
        const std::size_t found = xml.find(token, at);
        const std::size_t section = xml.find(open, at);
        if (found == std::string_view::npos || section == std::string_view::npos || found < section)
            return found;
        const std::size_t end = xml.find(close, section + open.size());
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + close.size();
    }
    return std::string_view::npos;
}

// The start tags named `element` in `body`, outside CDATA; nullopt when one
// is not closed.
inline std::optional<std::vector<std::string_view>> startTags(std::string_view body,
                                                              std::string_view element) {
    std::vector<std::string_view> tags;
    const std::string open = "<" + std::string(element);
    for (std::size_t at = findMarkup(body, open, 0); at != std::string_view::npos;
         at = findMarkup(body, open, at + 1)) {
        const std::size_t next = at + open.size();
        if (next < body.size() && body[next] != ' ' && body[next] != '>' && body[next] != '/' &&
            body[next] != '\n')
            continue; // a longer name: <properties> is not <property
        const std::size_t end = body.find('>', at);
        if (end == std::string_view::npos) return std::nullopt;
        tags.push_back(body.substr(at, end - at + 1));
    }
    return tags;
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
    using detail::findMarkup;
    if (findMarkup(xml, "<testsuites", 0) == std::string_view::npos ||
        findMarkup(xml, "</testsuites>", 0) == std::string_view::npos)
        return std::nullopt;
    std::vector<TestCase> cases;
    for (std::size_t at = findMarkup(xml, "<testcase ", 0); at != std::string_view::npos;
         at = findMarkup(xml, "<testcase ", at + 1)) {
        const std::size_t tagEnd = xml.find('>', at);
        if (tagEnd == std::string_view::npos) return std::nullopt;
        const std::string_view tag = xml.substr(at, tagEnd - at + 1);
        const auto name = detail::attribute(tag, "name");
        const auto suite = detail::attribute(tag, "classname");
        const auto result = detail::attribute(tag, "result");
        if (!name || !suite) return std::nullopt;
        TestCase c{*suite + "." + *name, Outcome::passed, {}, {}};
        std::string_view body;
        if (tag.size() < 2 || tag[tag.size() - 2] != '/') {
            const std::size_t close = findMarkup(xml, "</testcase>", tagEnd);
            if (close == std::string_view::npos) return std::nullopt;
            body = xml.substr(tagEnd + 1, close - tagEnd - 1);
            at = close;
        }
        const auto failures = detail::startTags(body, "failure");
        const auto skips = detail::startTags(body, "skipped");
        const auto properties = detail::startTags(body, "property");
        if (!failures || !skips || !properties) return std::nullopt;
        if (!failures->empty()) {
            c.outcome = Outcome::failed;
        } else if (!skips->empty()) {
            c.outcome = Outcome::skipped;
            const auto message = detail::attribute(skips->front(), "message");
            if (!message) return std::nullopt;
            c.reason = detail::withoutLocation(*message);
        } else if (result && *result == "skipped") {
            c.outcome = Outcome::skipped;
        } else if (result && *result == "suppressed") {
            c.outcome = Outcome::skipped;
            c.reason = "disabled";
        }
        for (const std::string_view property : *properties) {
            auto propertyName = detail::attribute(property, "name");
            auto value = detail::attribute(property, "value");
            if (!propertyName || !value) return std::nullopt;
            c.properties.push_back({std::move(*propertyName), std::move(*value)});
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace kit
