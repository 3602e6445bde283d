// Starting Edge or Chrome with the web application in an app window.
#pragma once

#include "system.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Where Edge is looked for, in order. A candidate built from an empty
// variable is empty text.
std::vector<std::u16string> edgeCandidates(std::u16string_view programFilesX86,
                                           std::u16string_view programFiles);

// Where Chrome is looked for, in order (64-bit folder first).
std::vector<std::u16string> chromeCandidates(std::u16string_view programFiles,
                                             std::u16string_view programFilesX86);

// The two arguments that open the address in an app window.
std::vector<std::u16string> browserArguments();

// Starts the first candidate that exists and can be started, with the app
// arguments and a hidden-window request; true once a process was created.
bool launchBrowser(System& system, const std::vector<std::u16string>& candidates);

} // namespace launcher
