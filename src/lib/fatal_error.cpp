#include "lib/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quenbar::app {

void fatal_error(std::string_view message, std::string_view cause) noexcept {
  std::string line(message);
  if (!cause.empty()) {
    line += ": ";
    line += cause;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quenbar::app
