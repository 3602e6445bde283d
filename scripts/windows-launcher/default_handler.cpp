#include "child_process.hpp"
#include "product.hpp"
#include "program_lookup.hpp"
#include "stages.hpp"
#include "text.hpp"

#include <array>

namespace launcher {

void openWithDefaultHandler(System& system) {
    const std::optional<std::u16string> rundll32 = findProgram(system, u"rundll32");
    if (!rundll32) return;
    const std::array<std::u16string, 2> arguments{u"url.dll,FileProtocolHandler", widen(appURL)};
    startChild(system, u"rundll32", *rundll32, arguments, false);
}

} // namespace launcher
