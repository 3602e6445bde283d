/*
 * Searches the current folder and the PATH entries in order for a program name with each
 * executable extension. extensionList and splitPathList parse the two variables, findInPlace tests
 * one folder, and findProgram decides whether a match may be used. A match that depends on the
 * current folder is held back until an absolute entry leads to the same file.
 */
#include "program_lookup.hpp"

#include "paths.hpp"
#include "text.hpp"

namespace launcher {

namespace {

struct Place {
    std::u16string folder;
    // True when the folder depends on the current folder, so that a match in it needs confirming.
    bool relative;
};

// The first form of name in folder that exists and is not a folder.
std::optional<std::u16string> findInPlace(System& system, const Place& place,
                                          std::u16string_view name,
                                          const std::vector<std::u16string>& extensions) {
    const std::u16string base = joinPath({place.folder, name});
    // A PATHEXT of only semicolons is not empty but yields no extensions; then the bare name
    // itself is tried.
    if (extensions.empty())
        return system.queryFile(base, true) == FileKind::file ? std::optional(base) : std::nullopt;
    for (const std::u16string& extension : extensions) {
        std::u16string candidate = base + extension;
        if (system.queryFile(candidate, true) == FileKind::file) return candidate;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::u16string> extensionList(std::u16string_view pathext) {
    if (pathext.empty()) return {u".com", u".exe", u".bat", u".cmd"};
    std::vector<std::u16string> extensions;
    const std::u16string lower = asciiLower(pathext);
    std::size_t start = 0;
    // The end position is allowed so that the last item is handled like the others. ".EXE;;py"
    // gives ".exe" and ".py".
    while (start <= lower.size()) {
        std::size_t end = lower.find(u';', start);
        if (end == std::u16string::npos) end = lower.size();
        std::u16string item = lower.substr(start, end - start);
        if (!item.empty()) extensions.push_back(item.front() == u'.' ? item : u"." + item);
        start = end + 1;
    }
    return extensions;
}

std::vector<std::u16string> splitPathList(std::u16string_view path) {
    std::vector<std::u16string> entries;
    std::u16string entry;
    // Inside quotes a ';' is part of the folder name: "C:\a;b";C:\c gives C:\a;b and C:\c.
    bool quoted = false;
    auto finish = [&] {
        if (!entry.empty()) entries.push_back(entry);
        entry.clear();
    };
    for (char16_t c : path) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            finish();
        } else {
            entry += c;
        }
    }
    finish();
    return entries;
}

std::optional<std::u16string> findProgram(System& system, std::u16string_view name) {
    const std::vector<std::u16string> extensions = extensionList(readVariable(system, u"PATHEXT"));

    std::vector<Place> places;
    // The variable's presence alone counts, so this asks the system directly; readVariable would
    // make unset and empty look alike.
    if (!system.variable(u"NoDefaultCurrentDirectoryInExePath")) places.push_back({u".", true});
    for (std::u16string& entry : splitPathList(readVariable(system, u"PATH")))
        places.push_back({entry, !isAbsolutePath(entry)});

    // A match through the current folder or a relative entry, waiting for an
    // absolute entry to confirm it.
    std::optional<std::u16string> unconfirmed;
    for (const Place& place : places) {
        std::optional<std::u16string> match = findInPlace(system, place, name, extensions);
        if (!match) continue;
        if (!unconfirmed) {
            // An absolute match with nothing held back before it is final.
            if (!place.relative) return match;
            unconfirmed = std::move(match);
            continue;
        }
        // Links are not followed here although queryFile followed them, so a link and its target
        // count as different files.
        const std::optional<FileIdentity> first = system.fileIdentity(*unconfirmed);
        const std::optional<FileIdentity> second = system.fileIdentity(*match);
        // A different or unreadable file ends the whole search; later entries are not tried.
        if (!first || !second || *first != *second) return std::nullopt;
        // A relative match to the same file confirms nothing, so the search goes on.
        if (!place.relative) return match;
    }
    return std::nullopt;
}

} // namespace launcher
