#include "shortcut.hpp"

#include "paths.hpp"
#include "stages.hpp"

#include <vector>

namespace launcher {

std::string shortcutContent() {
    return std::string(shortcutBytes);
}

// The folders' levels from generated/product.hpp, one by one: a path is
// joined at once.
std::u16string desktopShortcutPath(std::u16string_view home) {
    static_assert(desktopFolder.size() == 1);
    return joinPath({home, desktopFolder[0], shortcutFileName});
}

std::u16string startMenuShortcutPath(std::u16string_view home) {
    static_assert(startMenuFolder.size() == 6);
    return joinPath({home, startMenuFolder[0], startMenuFolder[1], startMenuFolder[2],
                     startMenuFolder[3], startMenuFolder[4], startMenuFolder[5], shortcutFileName});
}

bool ensureFolder(System& system, std::u16string_view folder) {
    // Climb from the folder to the first level that exists, remembering only
    // where each missing level ends, so memory stays linear in the path and
    // the stack flat however deep it goes.
    const std::size_t volume = volumeLength(folder);
    std::vector<std::size_t> missingLevels; // innermost first
    for (std::u16string_view level = folder;;) {
        const FileKind kind = system.queryFile(std::u16string(level), true);
        if (kind == FileKind::folder) break;
        if (kind == FileKind::file) return false;
        missingLevels.push_back(level.size());
        level = parentFolder(level);
        if (level.size() <= volume) break; // never a drive or share root
    }
    // Then create them outermost first.
    for (auto end = missingLevels.rbegin(); end != missingLevels.rend(); ++end) {
        const std::u16string level(folder.substr(0, *end));
        if (system.createFolder(level)) continue;
        // Another process may have made it meanwhile; a link put there does
        // not count as the folder.
        if (system.queryFile(level, false) != FileKind::folder) return false;
    }
    return true;
}

void createDesktopShortcut(System& system) {
    const std::u16string home = readVariable(system, u"USERPROFILE");
    if (home.empty()) return;
    const std::string content = shortcutContent();
    system.writeFile(desktopShortcutPath(home), content);
    const std::u16string startMenuShortcut = startMenuShortcutPath(home);
    ensureFolder(system, parentFolder(startMenuShortcut));
    system.writeFile(startMenuShortcut, content);
}

} // namespace launcher
