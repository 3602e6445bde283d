/*
 * Splits, cleans and joins Windows paths as plain text. volumeLength decides where the prefix
 * ends, and normalizePath relies on it to keep ".." and separator folding from damaging a drive,
 * share or device prefix. joinPath builds raw text and leaves the cleaning to normalizePath.
 * fileSystemPath makes the final choice between the path as written and its extended-length form.
 */
#include "paths.hpp"

#include "text.hpp"

#include <vector>

namespace launcher {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

std::size_t skipSeparators(std::u16string_view path, std::size_t pos) {
    while (pos < path.size() && isSeparator(path[pos]))
        ++pos;
    return pos;
}

// Walks over `count` path elements starting at `pos`, each but the first
// after a run of separators; returns the position after the last element.
std::size_t skipElements(std::u16string_view path, std::size_t pos, int count) {
    // Running out of text ends the walk early, so an incomplete "\\host" counts as prefix in full.
    for (int i = 0; i < count && pos < path.size(); ++i) {
        if (i > 0) pos = skipSeparators(path, pos);
        while (pos < path.size() && !isSeparator(path[pos]))
            ++pos;
    }
    return pos;
}

// The volume prefix with backslashes only and every run of separators after
// its leading pair folded into one: "//srv//share" gives "\\srv\share".
std::u16string foldedPrefix(std::u16string_view prefix) {
    std::u16string out;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!isSeparator(prefix[i])) {
            // The first two positions always keep their separator, since that pair marks a share
            // or device path. From the third on, out is not empty, so back() is valid.
            out += prefix[i];
        } else if (i < 2 || out.back() != u'\\') {
            out += u'\\';
        }
    }
    return out;
}

} // namespace

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::size_t volumeLength(std::u16string_view path) {
    if (path.size() >= 2 && path[1] == u':' && isAsciiLetter(path[0])) return 2;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    // Separators beyond the leading pair, and runs between the prefix's
    // elements, belong to the prefix: "\\\srv\\share" is the share
    // "\\srv\share", never a prefix "\\\srv" or "\\srv\" of its own.
    const std::size_t marker = skipSeparators(path, 2);
    // The '.' or '?' must be a whole element: "\\.\X" is a device form, but "\\.srv\share" is a
    // share on the host ".srv".
    const bool device = marker < path.size() && (path[marker] == u'.' || path[marker] == u'?') &&
                        (marker + 1 == path.size() || isSeparator(path[marker + 1]));
    // In "\\srv\share\x" the walk starts at 2 and ends at 11, just after "share".
    if (!device) return skipElements(path, marker, 2); // \\host\share
    const std::size_t name = skipSeparators(path, marker + 1);
    if (name == path.size()) return name;
    const std::size_t nameEnd = skipElements(path, name, 1);
    // UNC is itself the first of the three elements counted. For any other name the prefix ends
    // right after it: "\\?\C:\x" gives 6.
    if (equalsIgnoringCase(path.substr(name, nameEnd - name), u"UNC"))
        return skipElements(path, name, 3); // \\?\UNC\host\share
    return nameEnd;
}

bool isAbsolutePath(std::u16string_view path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    // Two leading separators were handled above, so a length of 2 can only be a drive here.
    return volumeLength(path) == 2 && path.size() > 2 && isSeparator(path[2]);
}

std::u16string normalizePath(std::u16string_view path) {
    const std::size_t volume = volumeLength(path);
    std::u16string out = foldedPrefix(path.substr(0, volume));

    const std::u16string_view rest = path.substr(volume);
    // Decides what ".." may do: "C:\..\x" becomes "C:\x", but "C:..\x" keeps its ".." because it
    // starts from the drive's current folder.
    const bool rooted = !rest.empty() && isSeparator(rest.front());

    std::vector<std::u16string_view> elements;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && isSeparator(rest[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < rest.size() && !isSeparator(rest[pos]))
            ++pos;
        const std::u16string_view element = rest.substr(start, pos - start);
        if (element.empty() || element == u".") continue;
        if (element == u"..") {
            // A kept ".." cannot be cancelled by the next one, so "..\..\x" stays as it is, while
            // "a\b\..\c" becomes "a\c".
            if (!elements.empty() && elements.back() != u"..") {
                elements.pop_back();
                continue;
            }
            if (rooted) continue; // never above the root
        }
        elements.push_back(element);
    }

    if (rooted) out += u'\\';
    // Dropping "." or "x\.." must not turn a relative first element such as
    // "C:x" into a drive: keep it behind ".\".
    if (volume == 0 && !rooted && !elements.empty() && volumeLength(elements.front()) == 2)
        out = u".\\";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += u'\\';
        out += elements[i];
    }
    // A path whose elements all cancel, such as "a\..", names the current folder.
    if (out.empty()) out = u".";
    return out;
}

std::u16string joinPath(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (std::u16string_view part : parts) {
        if (part.empty()) continue;
        // "C:" and "x" give "C:x", which is relative to the drive's current folder; a caller that
        // means the root must pass "C:\".
        if (text.empty() || text.back() == u':') {
            text += part;
            continue;
        }
        if (isSeparator(text.back())) {
            // Leading separators of the part are dropped so that "\" and "\srv" give "\srv" and
            // not the share prefix "\\srv".
            while (!part.empty() && isSeparator(part.front()))
                part.remove_prefix(1);
        } else {
            text += u'\\';
        }
        text += part;
    }
    // normalizePath would turn empty text into ".", hiding from callers that there was nothing to
    // join.
    return text.empty() ? text : normalizePath(text);
}

std::u16string_view parentFolder(std::u16string_view path) {
    auto dropTrailingSeparators = [&path] {
        while (!path.empty() && isSeparator(path.back()))
            path.remove_suffix(1);
    };
    // "C:\a\b\" shrinks to "C:\a\b", then "C:\a\", then "C:\a". A single bare name leaves an empty
    // view.
    dropTrailingSeparators();
    while (!path.empty() && !isSeparator(path.back()))
        path.remove_suffix(1);
    dropTrailingSeparators();
    return path;
}

bool isDevicePath(std::u16string_view path) {
    return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
           (path[2] == u'?' || path[2] == u'.') && isSeparator(path[3]);
}

// The caller must pass a normalised path with backslashes, because nothing is cleaned here and the
// system takes this form literally.
std::u16string extendedLengthForm(std::u16string_view absolutePath) {
    if (isDevicePath(absolutePath)) return std::u16string(absolutePath);
    if (absolutePath.size() >= 2 && isSeparator(absolutePath[0]) && isSeparator(absolutePath[1]))
        return u"\\\\?\\UNC\\" + std::u16string(absolutePath.substr(2));
    return u"\\\\?\\" + std::u16string(absolutePath);
}

std::u16string fileSystemPath(std::u16string_view path, std::u16string_view fullPath) {
    if (isDevicePath(path) || !isAbsolutePath(fullPath)) return std::u16string(path);
    // Bytes are counted, not characters: 100 characters of three bytes each measure 300 and pass
    // the threshold of 248. The full path counts too, since a short relative path can lead to a
    // long one.
    const bool isLong = utf8Length(path) >= extendedLengthThreshold ||
                        utf8Length(fullPath) >= extendedLengthThreshold;
    return isLong ? extendedLengthForm(fullPath) : std::u16string(path);
}

} // namespace launcher
