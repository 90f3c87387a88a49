#pragma once

// The end of the process for a failure it cannot go on from (start-up that cannot complete):
// the message, ": " and the cause when there is one, on standard error, then abort at once. No
// clean-up runs and nothing catches it, so no lock is left behind in a broken state.

#include <string_view>

namespace quenbar::app {

[[noreturn]] void fatal_error(std::string_view message, std::string_view cause = {}) noexcept;

}  // namespace quenbar::app
