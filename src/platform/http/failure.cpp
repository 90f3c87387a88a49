/*
 * Maps a failure class to fixed text; the returned views point at string literals and so never
 * dangle.
 */
#include "platform/http/failure.hpp"

namespace quenbar::http {

std::string_view failure_text(FailureKind kind) noexcept {
  switch (kind) {
    case FailureKind::Send:
      return "error sending request";
    case FailureKind::Decode:
      return "error decoding response body";
    case FailureKind::Redirect:
      return "error following redirect";
    case FailureKind::Builder:
      return "builder error";
  }
  // Reached only by a value outside the enumerators.
  return "error sending request";
}

}  // namespace quenbar::http
