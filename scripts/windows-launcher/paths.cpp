#include "paths.hpp"

#include "text.hpp"

#include <vector>

namespace launcher {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Walks over `count` path elements starting at `pos`, each but the last
// followed by one separator; returns the position after the last element.
std::size_t skipElements(std::u16string_view path, std::size_t pos, int count) {
    for (int i = 0; i < count && pos < path.size(); ++i) {
        if (i > 0) ++pos; // the separator that ended the previous element
        while (pos < path.size() && !isSeparator(path[pos]))
            ++pos;
    }
    return pos;
}

} // namespace

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::size_t volumeLength(std::u16string_view path) {
    if (path.size() >= 2 && path[1] == u':' && isAsciiLetter(path[0])) return 2;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    const bool device = path.size() >= 3 && (path[2] == u'.' || path[2] == u'?') &&
                        (path.size() == 3 || isSeparator(path[3]));
    if (!device) return skipElements(path, 2, 2); // \\host\share
    if (path.size() <= 4) return path.size();
    const std::size_t end = skipElements(path, 4, 1);
    if (equalsIgnoringCase(path.substr(4, end - 4), u"UNC")) return skipElements(path, 4, 3);
    return end;
}

bool isAbsolutePath(std::u16string_view path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    return volumeLength(path) == 2 && path.size() > 2 && isSeparator(path[2]);
}

std::u16string normalizePath(std::u16string_view path) {
    const std::size_t volume = volumeLength(path);
    std::u16string out(path.substr(0, volume));
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';

    const std::u16string_view rest = path.substr(volume);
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
    if (out.empty()) out = u".";
    return out;
}

std::u16string joinPath(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (std::u16string_view part : parts) {
        if (part.empty()) continue;
        if (text.empty() || text.back() == u':') {
            text += part;
            continue;
        }
        if (isSeparator(text.back())) {
            while (!part.empty() && isSeparator(part.front()))
                part.remove_prefix(1);
        } else {
            text += u'\\';
        }
        text += part;
    }
    return text.empty() ? text : normalizePath(text);
}

std::u16string parentFolder(std::u16string_view path) {
    auto dropTrailingSeparators = [&path] {
        while (!path.empty() && isSeparator(path.back()))
            path.remove_suffix(1);
    };
    dropTrailingSeparators();
    while (!path.empty() && !isSeparator(path.back()))
        path.remove_suffix(1);
    dropTrailingSeparators();
    return std::u16string(path);
}

bool isDevicePath(std::u16string_view path) {
    return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
           (path[2] == u'?' || path[2] == u'.') && isSeparator(path[3]);
}

bool needsExtendedLength(std::u16string_view path, std::u16string_view currentFolder) {
    if (isDevicePath(path)) return false;
    std::size_t length = utf8Length(path);
    if (!isAbsolutePath(path)) length += utf8Length(currentFolder) + 1;
    return length >= extendedLengthThreshold;
}

std::u16string extendedLengthForm(std::u16string_view absolutePath) {
    if (isDevicePath(absolutePath)) return std::u16string(absolutePath);
    if (absolutePath.size() >= 2 && isSeparator(absolutePath[0]) && isSeparator(absolutePath[1]))
        return u"\\\\?\\UNC\\" + std::u16string(absolutePath.substr(2));
    return u"\\\\?\\" + std::u16string(absolutePath);
}

} // namespace launcher
