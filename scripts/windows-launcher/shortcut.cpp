#include "shortcut.hpp"

#include "app_url.hpp"
#include "paths.hpp"
#include "stages.hpp"

namespace launcher {

std::string shortcutContent() {
    std::string content = "[InternetShortcut]\r\nURL=";
    content += appURL;
    content += "\r\nIconIndex=0\r\n";
    return content;
}

std::u16string desktopShortcutPath(std::u16string_view home) {
    return joinPath({home, u"Desktop", shortcutFileName});
}

std::u16string startMenuShortcutPath(std::u16string_view home) {
    return joinPath({home, u"AppData", u"Roaming", u"Microsoft", u"Windows", u"Start Menu",
                     u"Programs", shortcutFileName});
}

bool ensureFolder(System& system, const std::u16string& folder) {
    switch (system.queryFile(folder, true)) {
    case FileKind::folder:
        return true;
    case FileKind::file:
        return false;
    default:
        break;
    }
    const std::u16string parent = parentFolder(folder);
    if (parent.size() > volumeLength(folder) && !ensureFolder(system, parent)) return false;
    if (system.createFolder(folder)) return true;
    // Another process may have made it meanwhile.
    return system.queryFile(folder, false) == FileKind::folder;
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
