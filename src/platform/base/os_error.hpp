#pragma once

#include <string>

namespace quenbar::platform {

// The text of a system error number in the form "No such file or directory (os error 2)": the
// detail of the program's local file failures and of the settings store's.
std::string os_error_text(int error_number);

}  // namespace quenbar::platform
