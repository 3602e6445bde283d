/*
 * Tries the ways to open the application in turn, stopping at the first browser started.
 */
#include "stages.hpp"

namespace launcher {

void runLauncher(System& system) {
    createDesktopShortcut(system);
    if (launchEdgeApp(system) || launchChromeApp(system)) return;
    openWithDefaultHandler(system);
}

} // namespace launcher
