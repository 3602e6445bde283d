// Windows path handling, free of any system call: joining and normalising
// paths, volume prefixes, and the extended-length (\\?\) form used for
// long paths.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace launcher {

bool isSeparator(char16_t c);

// Length of the volume prefix: a drive ("C:"), a share ("\\host\share"), or
// a device form ("\\.\X", "\\?\X", "\\?\UNC\host\share"); 0 when there is none.
std::size_t volumeLength(std::u16string_view path);

// True for a drive path with a root ("C:\x") and for anything starting with two
// separators (shares and device forms). "\x" and "C:x" depend on the current
// drive or folder, so they are relative.
bool isAbsolutePath(std::u16string_view path);

// Backslashes only, runs of separators folded, "." elements dropped, ".."
// removing the element before it without climbing above a root, no trailing
// separator except on a root, the volume prefix kept as written; "" gives ".".
std::u16string normalizePath(std::u16string_view path);

// Joins non-empty parts with one backslash (none after a part ending in ':'),
// then normalises. All parts empty gives "".
std::u16string joinPath(std::initializer_list<std::u16string_view> parts);

// The path without trailing separators and without its last element, and
// without the separators before that element: "C:\a\b" gives "C:\a", "C:\a"
// gives "C:". The result is a view into `path`.
std::u16string_view parentFolder(std::u16string_view path);

// Paths this long or longer, in UTF-8 bytes, go to the file system in the
// extended-length form.
inline constexpr std::size_t extendedLengthThreshold = 248;

// True when the path starts with "\\?\" or "\\.\" and so bypasses the
// system's own normalisation.
bool isDevicePath(std::u16string_view path);

// The extended-length form of an absolute path: "\\?\C:\x" or "\\?\UNC\host\share\x".
std::u16string extendedLengthForm(std::u16string_view absolutePath);

// The form in which a file-system call gets the path, decided on fullPath:
// what the system makes of the path (GetFullPathNameW), a relative one joined
// to the current folder ("C:x" to drive C's, "\x" to the current drive's
// root) and normalised. The path goes as written when it is a device path,
// when fullPath is not absolute (empty: the system could not make one), or
// when it is shorter than extendedLengthThreshold both as written and as
// fullPath; otherwise fullPath goes, in extended-length form.
std::u16string fileSystemPath(std::u16string_view path, std::u16string_view fullPath);

} // namespace launcher
