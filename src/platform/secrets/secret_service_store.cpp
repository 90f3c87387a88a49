#include "platform/secrets/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/utf8.hpp"
#include "platform/secrets/call_deadline.hpp"
#include "platform/secrets/glib_handles.hpp"

namespace quenbar::secrets {

namespace {

constexpr const char* kItemLabel = "Quenbar Download saved login";

// The attributes of our items. The schema's name never takes part in a search
// (SECRET_SCHEMA_DONT_MATCH_NAME): items written by other programs for the same entry carry other
// schema names or none.
const SecretSchema* login_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.quenbar.client.SavedLogin";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// A table of borrowed strings: the keys and values must outlive it.
HashTablePtr attribute_table(const Entry& entry) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  const auto insert = [&](const char* key, const std::string& value) {
    g_hash_table_insert(table.get(), const_cast<char*>(key), const_cast<char*>(value.c_str()));
  };
  insert("service", entry.service);
  insert("username", entry.username);
  insert("target", entry.target);
  return table;
}

// libsecret hands remote errors over as "GDBus.Error:<name>: <text>"; the prefix is GLib's
// transport detail and is dropped.
std::string error_cause(const GError* error) {
  std::string message = error->message != nullptr ? error->message : "unknown error";
  constexpr std::string_view kRemotePrefix = "GDBus.Error:";
  if (message.starts_with(kRemotePrefix)) {
    message.erase(0, kRemotePrefix.size());
  }
  return message;
}

SecretError to_secret_error(const ErrorSlot& error, const CallDeadline& deadline) {
  if (deadline.expired()) {
    return SecretError::store_failure("the Secret Service did not answer within " +
                                      std::to_string(deadline.allowance().count()) + " ms");
  }
  if (!error) {
    return SecretError::store_failure("the Secret Service gave no reason");
  }
  const std::string cause = error_cause(error.get());
  if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED) != FALSE ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) != FALSE) {
    return SecretError::no_access(cause);
  }
  return SecretError::store_failure(cause);
}

SecretError locked_item_error() {
  return SecretError::no_access("the item is locked");
}

// How long an unlock prompt may stay open: the person at the desktop types the keyring password.
constexpr std::chrono::milliseconds kPromptAllowance{300'000};

bool any_locked(GList* items) {
  for (GList* node = items; node != nullptr; node = node->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(node->data)) != FALSE) {
      return true;
    }
  }
  return false;
}

// One operation's connection to the service and the items that match its entry.
class Lookup {
 public:
  Lookup(std::chrono::milliseconds bound, UnlockPrompt prompt)
      : deadline_(bound), prompt_(prompt) {}

  // Connects and searches; on success `items()` holds every matching item. Locked items are
  // offered for unlocking unless the prompt is refused, which may show the keyring's prompt; the
  // time the prompt stays open does not count against the operation's bound. Items still locked
  // afterwards stay in the list.
  Status<SecretError> find(const Entry& entry) {
    ErrorSlot error;
    service_.reset(secret_service_open_sync(secret_service_get_type(), nullptr,
                                            SECRET_SERVICE_OPEN_SESSION, deadline_.cancellable(),
                                            error.out()));
    if (!service_) {
      return unexpected(to_secret_error(error, deadline_));
    }
    if (auto searched = search(entry); !searched) {
      return searched;
    }
    if (prompt_ == UnlockPrompt::Never || !any_locked(items_.get())) {
      return Ok{};
    }
    deadline_.allow(kPromptAllowance);
    secret_service_unlock_sync(service_.get(), items_.get(), deadline_.cancellable(), nullptr,
                               error.out());
    if (error) {
      return unexpected(to_secret_error(error, deadline_));
    }
    deadline_.allow(deadline_.bound());
    return search(entry);
  }

  std::size_t count() const noexcept { return g_list_length(items_.get()); }
  // The only item; valid when count() is 1.
  SecretItem* single() const noexcept { return static_cast<SecretItem*>(items_->data); }

  // The error for more than one match, naming the items by their object paths in order.
  SecretError ambiguous() const {
    std::vector<std::string> names;
    for (GList* node = items_.get(); node != nullptr; node = node->next) {
      const gchar* path = g_dbus_proxy_get_object_path(static_cast<GDBusProxy*>(node->data));
      names.emplace_back(path != nullptr ? path : "(unknown item)");
    }
    std::sort(names.begin(), names.end());
    return SecretError::ambiguous(names);
  }

  SecretService* service() const noexcept { return service_.get(); }
  const CallDeadline& deadline() const noexcept { return deadline_; }
  GCancellable* cancellable() const noexcept { return deadline_.cancellable(); }

 private:
  Status<SecretError> search(const Entry& entry) {
    const HashTablePtr attributes = attribute_table(entry);
    ErrorSlot error;
    items_.reset(secret_service_search_sync(service_.get(), login_schema(), attributes.get(),
                                            SECRET_SEARCH_ALL, deadline_.cancellable(),
                                            error.out()));
    if (error) {
      return unexpected(to_secret_error(error, deadline_));
    }
    return Ok{};
  }

  CallDeadline deadline_;
  UnlockPrompt prompt_;
  ObjectPtr<SecretService> service_;
  ObjectListPtr items_;
};

}  // namespace

ReadResult SecretServiceStore::read(const Entry& entry) {
  Lookup lookup(bound_, prompt_);
  if (auto found = lookup.find(entry); !found) {
    return unexpected(std::move(found).error());
  }
  const std::size_t matches = lookup.count();
  if (matches == 0) {
    return std::optional<std::string>{};
  }
  if (matches > 1) {
    return unexpected(lookup.ambiguous());
  }
  SecretItem* item = lookup.single();
  if (secret_item_get_locked(item) != FALSE) {
    return unexpected(locked_item_error());
  }
  ErrorSlot error;
  if (secret_item_load_secret_sync(item, lookup.cancellable(), error.out()) == FALSE) {
    return unexpected(to_secret_error(error, lookup.deadline()));
  }
  const SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    return unexpected(SecretError::store_failure("the item has no secret"));
  }
  // The raw bytes, whatever content type the writer gave: other clients store UTF-8 text as
  // "text/plain; charset=utf8", which secret_value_get_text() would refuse.
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  std::string text(data != nullptr ? data : "", data != nullptr ? length : 0);
  if (!platform::is_utf8(text)) {
    return unexpected(SecretError::not_text());
  }
  return std::optional<std::string>(std::move(text));
}

WriteResult SecretServiceStore::write(const Entry& entry, std::string_view secret) {
  Lookup lookup(bound_, prompt_);
  if (auto found = lookup.find(entry); !found) {
    return found;
  }
  const std::size_t matches = lookup.count();
  if (matches > 1) {
    return unexpected(lookup.ambiguous());
  }
  const SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  ErrorSlot error;
  if (matches == 1) {
    SecretItem* item = lookup.single();
    if (secret_item_get_locked(item) != FALSE) {
      return unexpected(locked_item_error());
    }
    if (secret_item_set_secret_sync(item, value.get(), lookup.cancellable(), error.out()) ==
        FALSE) {
      return unexpected(to_secret_error(error, lookup.deadline()));
    }
    return Ok{};
  }
  const HashTablePtr attributes = attribute_table(entry);
  g_hash_table_insert(attributes.get(), const_cast<char*>("application"),
                      const_cast<char*>(kApplicationMarker.data()));
  if (secret_service_store_sync(lookup.service(), login_schema(), attributes.get(),
                                SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(),
                                lookup.cancellable(), error.out()) == FALSE) {
    return unexpected(to_secret_error(error, lookup.deadline()));
  }
  return Ok{};
}

WriteResult SecretServiceStore::remove(const Entry& entry) {
  Lookup lookup(bound_, prompt_);
  if (auto found = lookup.find(entry); !found) {
    return found;
  }
  const std::size_t matches = lookup.count();
  if (matches == 0) {
    return Ok{};
  }
  if (matches > 1) {
    return unexpected(lookup.ambiguous());
  }
  ErrorSlot error;
  if (secret_item_delete_sync(lookup.single(), lookup.cancellable(), error.out()) == FALSE) {
    return unexpected(to_secret_error(error, lookup.deadline()));
  }
  return Ok{};
}

// Both live on the heap and are never destroyed: a task may still be inside a call while exit()
// runs the destructors of static objects.
SecretStore& system_secret_store() {
  static SecretServiceStore* const store = new SecretServiceStore;
  return *store;
}

SecretStore& system_secret_store_without_prompt() {
  static SecretServiceStore* const store =
      new SecretServiceStore(SecretServiceStore::kDefaultBound, UnlockPrompt::Never);
  return *store;
}

}  // namespace quenbar::secrets
