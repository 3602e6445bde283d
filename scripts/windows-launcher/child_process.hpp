// How the launcher starts a child: its command line, its environment, and
// the request handed to the system.
#pragma once

#include "system.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// One command-line element, written so that the Windows argument rules
// (CommandLineToArgvW, the C runtime) read it back unchanged.
std::u16string quoteArgument(std::u16string_view argument);

// The elements, each quoted, joined by single blanks.
std::u16string buildCommandLine(std::span<const std::u16string> elements);

// The child's environment: entries in order, where names repeat (without
// regard to case) only the last one stays at its own place; empty entries
// are dropped and entries without a name passed as they are. When no entry
// is named SYSTEMROOT, "SYSTEMROOT=" + systemRoot is appended.
std::vector<std::u16string> childEnvironment(const std::vector<std::u16string>& entries,
                                             std::u16string_view systemRoot);

// The entries as a UTF-16 block: each ended by NUL, one more NUL at the end.
std::u16string environmentBlock(const std::vector<std::u16string>& entries);

// Starts applicationName with the command line of program and arguments and
// the launcher's environment; true when the process was created.
bool startChild(System& system, std::u16string_view program, std::u16string_view applicationName,
                std::span<const std::u16string> arguments, bool hiddenWindow);

} // namespace launcher
