#pragma once

// The failures of the secret store, each with the English text that the user finally sees behind
// the saved-login prefix. The texts come in three fixed forms, one per failure class, so a caller
// can pass `message` on unchanged; a fourth class tells that an entry's secret is not UTF-8 text,
// which only reading can meet.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quenbar::secrets {

enum class SecretErrorKind : std::uint8_t {
  // The store reported a failure, or there is no store on the bus, or it did not answer in time.
  StoreFailure,
  // The store refused access: the collection or item is locked, or unlocking it was refused.
  NoAccess,
  // More than one item matches the entry, so none of them can be taken for it.
  Ambiguous,
  // The entry's secret is not UTF-8 text.
  NotText,
};

struct SecretError {
  SecretErrorKind kind;
  // The complete text, e.g. "Platform secure storage failure: " followed by the cause. It never
  // holds a secret: causes come from the store's error replies, and lists of items name their
  // object paths.
  std::string message;

  static SecretError store_failure(std::string_view cause);
  static SecretError no_access(std::string_view cause);
  // `items` names each matching item; the text gives their number and the list.
  static SecretError ambiguous(const std::vector<std::string>& items);
  static SecretError not_text();

  friend bool operator==(const SecretError&, const SecretError&) = default;
};

// Printing for test failure messages.
std::ostream& operator<<(std::ostream& out, const SecretError& error);

}  // namespace quenbar::secrets
