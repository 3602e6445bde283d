// The Internet Shortcut files on the user's desktop and in the Start menu.
#pragma once

#include "product.hpp"
#include "system.hpp"

#include <string>
#include <string_view>

namespace launcher {

// The file's bytes: three CR LF lines, ASCII, no byte-order mark.
std::string shortcutContent();

std::u16string desktopShortcutPath(std::u16string_view home);
std::u16string startMenuShortcutPath(std::u16string_view home);

// Makes sure the folder exists, creating missing levels outermost first but
// never a drive or share root. True when it exists as a folder afterwards.
bool ensureFolder(System& system, std::u16string_view folder);

} // namespace launcher
