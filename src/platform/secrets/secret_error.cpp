/*
 * Builds each error's text from a fixed prefix and the caller's cause or item list; not_text()
 * takes no detail.
 */
#include "platform/secrets/secret_error.hpp"

#include <ostream>

namespace quenbar::secrets {

SecretError SecretError::store_failure(std::string_view cause) {
  return {SecretErrorKind::StoreFailure, "Platform secure storage failure: " + std::string(cause)};
}

SecretError SecretError::no_access(std::string_view cause) {
  return {SecretErrorKind::NoAccess,
          "Couldn't access platform secure storage: " + std::string(cause)};
}

SecretError SecretError::ambiguous(const std::vector<std::string>& items) {
  // Items /a and /b give "Entry is matched by 2 credentials: /a, /b", in the order the caller
  // passed them.
  std::string message = "Entry is matched by " + std::to_string(items.size()) + " credentials: ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      message += ", ";
    }
    message += items[i];
  }
  return {SecretErrorKind::Ambiguous, std::move(message)};
}

SecretError SecretError::not_text() {
  return {SecretErrorKind::NotText, "Secret is not UTF-8 text"};
}

std::ostream& operator<<(std::ostream& out, const SecretError& error) {
  // A scoped enum does not convert implicitly, so the cast prints its number: NoAccess shows as 1.
  return out << "SecretError(" << static_cast<int>(error.kind) << ", \"" << error.message << "\")";
}

}  // namespace quenbar::secrets
