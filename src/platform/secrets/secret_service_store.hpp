#pragma once

// The secret store of the desktop: the Secret Service (org.freedesktop.secrets) on the session
// bus, spoken to through libsecret.
//
// An entry is an item of the collection with the alias "default" whose attributes "service",
// "username" and "target" equal the entry's; searches name only these three, so an item with
// further attributes (an earlier installation's "application" or "xdg:schema") still matches.
// Writing replaces the secret of the one matching item, or creates the item with the three
// attributes, an "application" attribute holding this program's marker and a label of our own.
// A second item is never created beside a matching one, so later reads do not become ambiguous.
//
// Each operation opens its own connection to the service and keeps nothing afterwards, and each is
// bounded in time (see CallDeadline): a service that does not answer gives a store failure.

#include <chrono>

#include "platform/secrets/secret_store.hpp"

namespace quenbar::secrets {

// Whether an operation that meets a locked item offers it for unlocking, which may show the
// keyring's prompt and then wait for as long as the person at the desktop takes. Without it,
// locked items stay locked and the operation fails as NoAccess within its bound.
enum class UnlockPrompt { Offer, Never };

class SecretServiceStore final : public SecretStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultBound{10'000};

  // `bound` limits how long one operation may wait for the service.
  explicit SecretServiceStore(std::chrono::milliseconds bound = kDefaultBound,
                              UnlockPrompt prompt = UnlockPrompt::Offer)
      : bound_(bound), prompt_(prompt) {}

  ReadResult read(const Entry& entry) override;
  WriteResult write(const Entry& entry, std::string_view secret) override;
  WriteResult remove(const Entry& entry) override;

 private:
  std::chrono::milliseconds bound_;
  UnlockPrompt prompt_;
};

// The marker in the "application" attribute of the items this program creates.
inline constexpr std::string_view kApplicationMarker = "app.quenbar.client";

// The process' Secret Service store, shared by all callers (it holds no state of its own). It is
// never destroyed, so a worker thread still inside a call while the process exits finds it intact.
SecretStore& system_secret_store();

// The same store without the unlock prompt, for callers on the main thread, which must not wait
// for a person: a locked keyring is read as no saved login within the bound.
SecretStore& system_secret_store_without_prompt();

}  // namespace quenbar::secrets
