#include "browser.hpp"

#include "child_process.hpp"
#include "paths.hpp"
#include "product.hpp"
#include "program_lookup.hpp"
#include "stages.hpp"
#include "text.hpp"

#include <algorithm>

namespace launcher {

namespace {

std::u16string underFolder(std::u16string_view folder, std::u16string_view maker,
                           std::u16string_view product, std::u16string_view executable) {
    // joinPath skips empty parts, so without this test an unset variable would give a relative
    // path such as "Microsoft\Edge\Application\msedge.exe", looked up from the current folder.
    if (folder.empty()) return {};
    return joinPath({folder, maker, product, u"Application", executable});
}

// The extension of a path: from the last '.' after the last separator; empty
// when there is none.
std::u16string_view extensionOf(std::u16string_view path) {
    const std::size_t dot = path.rfind(u'.');
    const std::size_t separator = path.find_last_of(u"\\/");
    // A dot in a folder name does not count: in "C:\a.b\tool" the dot is at 4 and the last
    // separator at 6, so the result is empty.
    if (dot == std::u16string_view::npos ||
        (separator != std::u16string_view::npos && dot < separator))
        return {};
    return path.substr(dot);
}

// The file to run for a candidate: the candidate itself when its extension is
// an executable one, else the candidate or the first of its forms with an
// executable extension appended that exists and is not a folder.
std::optional<std::u16string> applicationName(System& system, const std::u16string& candidate) {
    const std::vector<std::u16string> extensions = extensionList(readVariable(system, u"PATHEXT"));
    const std::u16string_view extension = extensionOf(candidate);
    const bool executable =
        !extension.empty() &&
        std::any_of(extensions.begin(), extensions.end(), [&](const std::u16string& listed) {
            return equalsIgnoringCase(listed, extension);
        });
    // A listed extension is accepted without another query, as launchBrowser has already ruled out
    // a missing path.
    if (executable || system.queryFile(candidate, true) == FileKind::file) return candidate;
    for (const std::u16string& listed : extensions) {
        std::u16string withExtension = candidate + listed;
        if (system.queryFile(withExtension, true) == FileKind::file) return withExtension;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::u16string> edgeCandidates(std::u16string_view programFilesX86,
                                           std::u16string_view programFiles) {
    // The fixed paths at the end still work when a variable is unset. With the usual folders the
    // list repeats a path, which only means a second try after a failed one.
    return {
        underFolder(programFilesX86, u"Microsoft", u"Edge", u"msedge.exe"),
        underFolder(programFiles, u"Microsoft", u"Edge", u"msedge.exe"),
        u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
        u"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
    };
}

std::vector<std::u16string> chromeCandidates(std::u16string_view programFiles,
                                             std::u16string_view programFilesX86) {
    return {
        underFolder(programFiles, u"Google", u"Chrome", u"chrome.exe"),
        underFolder(programFilesX86, u"Google", u"Chrome", u"chrome.exe"),
        u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
        u"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
    };
}

std::vector<std::u16string> browserArguments() {
    return {u"--app=" + widen(appURL), u"--new-window"};
}

bool launchBrowser(System& system, const std::vector<std::u16string>& candidates) {
    for (const std::u16string& candidate : candidates) {
        if (candidate.empty() || system.queryFile(candidate, true) == FileKind::missing) continue;
        const std::optional<std::u16string> application = applicationName(system, candidate);
        // The candidate becomes the first command-line element, while the resolved file is what
        // runs. A failed start moves on to the next candidate.
        if (application && startChild(system, candidate, *application, browserArguments(), true))
            return true;
    }
    return false;
}

bool launchEdgeApp(System& system) {
    return launchBrowser(system, edgeCandidates(readVariable(system, u"ProgramFiles(x86)"),
                                                readVariable(system, u"ProgramFiles")));
}

bool launchChromeApp(System& system) {
    // The 64-bit folder goes first here, the reverse of the Edge call. Both parameters have the
    // same type, so the compiler would not notice a swap.
    return launchBrowser(system, chromeCandidates(readVariable(system, u"ProgramFiles"),
                                                  readVariable(system, u"ProgramFiles(x86)")));
}

} // namespace launcher
