// A launcher run and its stages, in the order the run calls them.
#pragma once

#include "system.hpp"

namespace launcher {

// The whole run: the shortcuts first, whatever becomes of them; then an Edge
// app window, else a Chrome one, else the default web-link handler. At most
// one process is started.
void runLauncher(System& system);

// Writes the Internet Shortcut to the desktop and the Start-menu Programs folder.
void createDesktopShortcut(System& system);

// Opens the web application in an Edge app window; true when Edge was started.
bool launchEdgeApp(System& system);

// Opens the web application in a Chrome app window; true when Chrome was started.
bool launchChromeApp(System& system);

// Hands the address to the system's default web-link handler (rundll32 with
// url.dll's FileProtocolHandler). Whether it starts is not looked at.
void openWithDefaultHandler(System& system);

} // namespace launcher
