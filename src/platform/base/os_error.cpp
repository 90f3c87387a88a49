#include "platform/base/os_error.hpp"

#include <cstring>

namespace quenbar::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer to the text, which need not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace quenbar::platform
