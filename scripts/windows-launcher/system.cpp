/*
 * Folds an unset variable into empty text, sparing callers a second check.
 */
#include "system.hpp"

namespace launcher {

std::u16string readVariable(System& system, std::u16string_view name) {
    return system.variable(name).value_or(std::u16string());
}

} // namespace launcher
