#pragma once

// Direct access to the Secret Service of the test bus, past the client under test: plant items as
// other clients (or an earlier installation) would have stored them, and look at what is stored.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quenbar::testing {

using Attributes = std::map<std::string, std::string>;

struct KeyringItem {
  std::string path;
  std::string label;
  Attributes attributes;
  std::string secret;
};

// The three attributes of the saved login's entry, plus `extra`.
Attributes login_attributes(const Attributes& extra = {});

// Stores an item in the default collection exactly as given; an item with exactly the same
// attributes is replaced. Returns the item's object path.
std::string plant_item(const Attributes& attributes, const std::string& label,
                       std::string_view secret, const char* content_type = "text/plain");

// Every item whose "service" is "app.quenbar.client", ordered by object path.
std::vector<KeyringItem> program_items();

void remove_program_items();

// Locks the default collection. Unlocking it again needs a prompt, which has no display here, so a
// suite that locks runs on a bus of its own.
void lock_default_collection();

// The secret of the saved login's entry as the command-line client `secret-tool` prints it.
std::string secret_tool_lookup();

}  // namespace quenbar::testing
