// The launcher's entry: writes the shortcuts, then opens the web application
// in an Edge or Chrome app window, or else through the default web-link
// handler. It reads no arguments, shows nothing and always exits with 0.
#include "stages.hpp"
#include "win32_system.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    launcher::Win32System system;
    launcher::runLauncher(system);
    return 0;
}
