#pragma once

// A secret store in memory for the layers above the secret store: one entry, whose secret and
// whose failures a test sets directly, and a record of what was asked of it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/secrets/secret_store.hpp"

namespace quenbar::testing {

class FakeSecretStore final : public secrets::SecretStore {
 public:
  // The secret of the entry; nothing means that no item matches it.
  std::optional<std::string> secret;
  // When set, the operation fails with this error and changes nothing.
  std::optional<secrets::SecretError> read_error;
  std::optional<secrets::SecretError> write_error;
  std::optional<secrets::SecretError> remove_error;

  int writes = 0;
  int removes = 0;
  std::optional<secrets::Entry> last_entry;

  secrets::ReadResult read(const secrets::Entry& entry) override {
    last_entry = entry;
    if (read_error) {
      return unexpected(*read_error);
    }
    return secret;
  }

  secrets::WriteResult write(const secrets::Entry& entry, std::string_view text) override {
    last_entry = entry;
    ++writes;
    if (write_error) {
      return unexpected(*write_error);
    }
    secret = std::string(text);
    return Ok{};
  }

  secrets::WriteResult remove(const secrets::Entry& entry) override {
    last_entry = entry;
    ++removes;
    if (remove_error) {
      return unexpected(*remove_error);
    }
    secret.reset();
    return Ok{};
  }
};

}  // namespace quenbar::testing
