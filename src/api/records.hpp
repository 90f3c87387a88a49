#pragma once

// The server's records and the folder entry as the page receives it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenbar::api {

// The token reply {"access_token"}; other members are ignored. A one-element array holding the
// token text is accepted as well.
struct TokenResponse {
  std::string access_token;
};
std::optional<TokenResponse> decode_token_response(std::string_view body);

// One element of the server's folder listing. Only the low 32 bits of mode are looked at.
struct RawDirEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t mode = 0;
  std::optional<std::string> last_modified;
};

// The listing reply: a JSON array of entries (each an object or an array of one to four values
// name, size, mode, last_modified). Anything else decodes to nothing.
std::optional<std::vector<RawDirEntry>> decode_dir_listing(std::string_view body);

// A folder entry as the page receives it: {"name", "size", "isDir", "lastModified"}.
struct DirEntry {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
  std::optional<std::string> last_modified;

  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// Turns raw entries into folder entries in the server's order: a symbolic link to something
// that is not a folder is left out; folders have size 0.
std::vector<DirEntry> to_dir_entries(std::vector<RawDirEntry> raw);

// {"name":…,"size":…,"isDir":…,"lastModified":…} in this key order.
nlohmann::ordered_json dir_entry_to_json(const DirEntry& entry);

}  // namespace quenbar::api
