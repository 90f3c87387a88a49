#pragma once

// The seam between the program and the desktop's secret store. An entry is named by three string
// attributes; the store holds at most one secret text for it. The real store is the Secret Service
// client (secret_service_store.hpp); tests of the layers above put a fake in its place.

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/secrets/secret_error.hpp"

namespace quenbar::secrets {

// The attributes that find an entry. Only these three decide whether a stored item belongs to the
// entry, so an item that an earlier installation saved with further attributes is found as well.
struct Entry {
  std::string service;
  std::string username;
  std::string target;
};

// The secret text of an entry, or nothing when no item matches it.
using ReadResult = Expected<std::optional<std::string>, SecretError>;
using WriteResult = Status<SecretError>;

// Every call is synchronous and asks the store anew; an implementation keeps no secret in memory
// between calls and holds no lock of the program while it waits for the store.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The entry's secret. Several matching items give SecretErrorKind::Ambiguous, a secret that is
  // not UTF-8 gives SecretErrorKind::NotText.
  virtual ReadResult read(const Entry& entry) = 0;
  // Stores `secret` for the entry, replacing the secret of the one matching item if there is one.
  virtual WriteResult write(const Entry& entry, std::string_view secret) = 0;
  // Deletes the entry's item; an entry without an item counts as deleted.
  virtual WriteResult remove(const Entry& entry) = 0;
};

}  // namespace quenbar::secrets
