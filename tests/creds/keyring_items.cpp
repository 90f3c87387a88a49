/*
 * Plants, lists, clears and locks items of a live Secret Service for the keyring suites, through
 * libsecret's blocking calls. Each of those helpers opens its own service proxy and reports
 * trouble as a non-fatal test failure before returning early, so the calling test goes on running
 * with an empty result. Planting ends with the program-wide listing, because that is how it learns
 * the path of the new item. The lookup goes through the secret-tool command instead, which gives a
 * view of the stored login from a separate process.
 */
#include "keyring_items.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "platform/secrets/glib_handles.hpp"

namespace quenbar::testing {

namespace {

using secrets::ErrorSlot;
using secrets::HashTablePtr;
using secrets::ObjectListPtr;
using secrets::ObjectPtr;
using secrets::SecretValuePtr;

// Opens the proxy together with a session, which transferring secrets requires. On failure the
// result is null, so callers check it before use.
ObjectPtr<SecretService> open_service() {
  ErrorSlot error;
  ObjectPtr<SecretService> service(secret_service_open_sync(
      secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) {
    ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "?");
  }
  return service;
}

// The table borrows its strings: it has no free functions and holds the map's own character
// pointers. `attributes` must therefore outlive the table and stay unchanged while it is in use.
HashTablePtr to_table(const Attributes& attributes) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [key, value] : attributes) {
    g_hash_table_insert(table.get(), const_cast<char*>(key.c_str()),
                        const_cast<char*>(value.c_str()));
  }
  return table;
}

// Listing and clearing both filter on this one attribute, so they also cover items with another
// username or target.
const Attributes kProgramService{{"service", "app.quenbar.client"}};

}  // namespace

// The fixed values are assigned last and win over the same keys in `extra`: an extra "username" of
// "x" still comes out as "login".
Attributes login_attributes(const Attributes& extra) {
  Attributes attributes = extra;
  attributes["service"] = "app.quenbar.client";
  attributes["username"] = "login";
  attributes["target"] = "default";
  return attributes;
}

// The attributes must include the program's "service" value, or the search for the stored item
// cannot find it. The path is empty when storing fails or nothing matches.
std::string plant_item(const Attributes& attributes, const std::string& label,
                       std::string_view secret, const char* content_type) {
  const ObjectPtr<SecretService> service = open_service();
  if (!service) {
    return {};
  }
  const HashTablePtr table = to_table(attributes);
  const SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), content_type));
  ErrorSlot error;
  if (secret_service_store_sync(service.get(), nullptr, table.get(), SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value.get(), nullptr, error.out()) == FALSE) {
    ADD_FAILURE() << "planting failed: " << (error ? error->message : "?");
    return {};
  }
  // The keyring may add "xdg:schema" to an item stored without one, so the item is found by
  // the planted attributes rather than compared with them.
  std::string path;
  for (const KeyringItem& item : program_items()) {
    // A subset test: further attributes on the stored item are ignored.
    const bool matches = std::all_of(attributes.begin(), attributes.end(), [&](const auto& pair) {
      const auto found = item.attributes.find(pair.first);
      return found != item.attributes.end() && found->second == pair.second;
    });
    // A second match, or a match holding another secret, means the path may belong to a different
    // item. The last match is still returned.
    if (matches && (!path.empty() || item.secret != secret)) {
      ADD_FAILURE() << "planted item not told apart from " << item.path;
    }
    if (matches) {
      path = item.path;
    }
  }
  EXPECT_FALSE(path.empty()) << "planted item not found";
  return path;
}

std::vector<KeyringItem> program_items() {
  std::vector<KeyringItem> found;
  const ObjectPtr<SecretService> service = open_service();
  if (!service) {
    return found;
  }
  const HashTablePtr table = to_table(kProgramService);
  ErrorSlot error;
  const ObjectListPtr items(secret_service_search_sync(
      service.get(), nullptr, table.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, error.out()));
  // A search without matches also gives a null list, so only the error slot tells failure from an
  // empty keyring.
  if (error) {
    ADD_FAILURE() << "search failed: " << error->message;
    return found;
  }
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    KeyringItem entry;
    entry.path = g_dbus_proxy_get_object_path(static_cast<GDBusProxy*>(node->data));
    const secrets::CharsPtr label(secret_item_get_label(item));
    entry.label = label ? label.get() : "";
    const HashTablePtr attributes(secret_item_get_attributes(item));
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes.get());
    while (g_hash_table_iter_next(&iter, &key, &value) != FALSE) {
      entry.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    // An item without a loaded secret keeps the empty string. Assigning by length preserves null
    // bytes inside a secret.
    if (const SecretValuePtr secret{secret_item_get_secret(item)}) {
      gsize length = 0;
      const gchar* data = secret_value_get(secret.get(), &length);
      entry.secret.assign(data, length);
    }
    found.push_back(std::move(entry));
  }
  // Paths compare as text, so one ending in "/10" sorts before one ending in "/2".
  std::sort(found.begin(), found.end(),
            [](const KeyringItem& a, const KeyringItem& b) { return a.path < b.path; });
  return found;
}

void remove_program_items() {
  const ObjectPtr<SecretService> service = open_service();
  if (!service) {
    return;
  }
  const HashTablePtr table = to_table(kProgramService);
  ErrorSlot error;
  // The return value is also FALSE when nothing matched, which is fine here, so only the error
  // slot is checked.
  secret_service_clear_sync(service.get(), nullptr, table.get(), nullptr, error.out());
  if (error) {
    ADD_FAILURE() << "clearing failed: " << error->message;
  }
}

void lock_default_collection() {
  const ObjectPtr<SecretService> service = open_service();
  if (!service) {
    return;
  }
  ErrorSlot error;
  const ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (!collection) {
    ADD_FAILURE() << "no default collection: " << (error ? error->message : "?");
    return;
  }
  // A one-element list on the stack that borrows the collection; it must not be freed as a GList.
  GList objects{collection.get(), nullptr, nullptr};
  // The call returns how many objects were locked, hence the comparison with 1.
  if (secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, error.out()) != 1) {
    ADD_FAILURE() << "locking failed: " << (error ? error->message : "?");
  }
}

// The command spells out the same three values as login_attributes(), so the two must change
// together. Output is returned untrimmed.
std::string secret_tool_lookup() {
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen("secret-tool lookup service app.quenbar.client username login target default", "r"),
      pclose);
  if (!pipe) {
    ADD_FAILURE() << "secret-tool did not start";
    return {};
  }
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    out.append(buffer.data(), got);
  }
  return out;
}

}  // namespace quenbar::testing
