// Finding a program by its bare name the way a command prompt would, but
// without trusting the current folder on its own.
#pragma once

#include "system.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Executable extensions from a PATHEXT value: lower-cased, split at ';',
// empty items dropped, each starting with '.'. Empty value: the default list.
std::vector<std::u16string> extensionList(std::u16string_view pathext);

// PATH entries: split at each ';' outside double quotes, quotes removed,
// empty entries skipped.
std::vector<std::u16string> splitPathList(std::u16string_view path);

// The full path of the program `name` (no extension), searched in the current
// folder (unless NoDefaultCurrentDirectoryInExePath exists) and along PATH.
// A match reached only through the current folder or a relative PATH entry
// is used solely when an absolute PATH entry leads to the same file, and
// then by that absolute path.
std::optional<std::u16string> findProgram(System& system, std::u16string_view name);

} // namespace launcher
