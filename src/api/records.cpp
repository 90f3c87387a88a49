/*
 * Decodes token replies and folder listings from JSON, filters a listing and writes its entries
 * out as JSON. A listing goes through decode_dir_listing into raw entries, then to_dir_entries
 * drops symlinks and settles what is a folder, and dir_entry_to_json shapes one entry. Decoding is
 * all or nothing: one known field of the wrong type makes the whole result nullopt.
 */
#include "api/records.hpp"

#include "api/strict_json.hpp"

namespace quenbar::api {

namespace {

constexpr std::uint32_t kModeDir = 1u << 31;
constexpr std::uint32_t kModeSymlink = 1u << 27;

// Decodes "last_modified": text or null.
bool decode_optional_text(const nlohmann::json& value, std::optional<std::string>& out) {
  // Null succeeds and leaves out untouched, so it reads the same as an absent field.
  if (value.is_null())
    return true;
  if (!value.is_string())
    return false;
  out = value.get<std::string>();
  return true;
}

bool decode_u64(const nlohmann::json& value, std::uint64_t& out) {
  const auto number = json_to_u64(value);
  if (!number)
    return false;
  out = *number;
  return true;
}

// Takes two forms: an object looked up by key, or an array read by position in the order name,
// size, mode, last_modified. Just the name is required; an absent field keeps RawDirEntry's
// initial value, so ["a.txt", 5] sets name and size alone.
std::optional<RawDirEntry> decode_entry(const nlohmann::json& value) {
  RawDirEntry entry;
  if (value.is_object()) {
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string())
      return std::nullopt;
    entry.name = name->get<std::string>();
    if (const auto size = value.find("size");
        size != value.end() && !decode_u64(*size, entry.size)) {
      return std::nullopt;
    }
    if (const auto mode = value.find("mode");
        mode != value.end() && !decode_u64(*mode, entry.mode)) {
      return std::nullopt;
    }
    if (const auto modified = value.find("last_modified");
        modified != value.end() && !decode_optional_text(*modified, entry.last_modified)) {
      return std::nullopt;
    }
    return entry;
  }
  if (value.is_array()) {
    // The size tests come first, since indexing a const JSON array past its end is undefined.
    if (value.empty() || value.size() > 4 || !value[0].is_string())
      return std::nullopt;
    entry.name = value[0].get<std::string>();
    if (value.size() > 1 && !decode_u64(value[1], entry.size))
      return std::nullopt;
    if (value.size() > 2 && !decode_u64(value[2], entry.mode))
      return std::nullopt;
    if (value.size() > 3 && !decode_optional_text(value[3], entry.last_modified)) {
      return std::nullopt;
    }
    return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TokenResponse> decode_token_response(std::string_view body) {
  const auto value = parse_strict_json(body, 1, {"access_token"});
  if (!value)
    return std::nullopt;
  if (value->is_object()) {
    const auto token = value->find("access_token");
    if (token == value->end() || !token->is_string())
      return std::nullopt;
    return TokenResponse{token->get<std::string>()};
  }
  // The array form must hold exactly one string: ["abc"] gives a token, ["abc", 1] gives nullopt.
  if (value->is_array() && value->size() == 1 && (*value)[0].is_string()) {
    return TokenResponse{(*value)[0].get<std::string>()};
  }
  return std::nullopt;
}

std::optional<std::vector<RawDirEntry>> decode_dir_listing(std::string_view body) {
  const auto value = parse_strict_json(body, 2, {"name", "size", "mode", "last_modified"});
  if (!value || !value->is_array())
    return std::nullopt;
  std::vector<RawDirEntry> entries;
  entries.reserve(value->size());
  for (const auto& element : *value) {
    auto entry = decode_entry(element);
    if (!entry)
      return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<DirEntry> to_dir_entries(std::vector<RawDirEntry> raw) {
  std::vector<DirEntry> entries;
  entries.reserve(raw.size());
  for (auto& item : raw) {
    // Just the low 32 bits count; higher ones are cut off.
    const auto mode = static_cast<std::uint32_t>(item.mode & 0xFFFF'FFFFu);
    // Symlinks are dropped unless the folder bit is set too: 0x08000000 is skipped, 0x88000000
    // stays as a folder.
    if ((mode & (kModeDir | kModeSymlink)) == kModeSymlink)
      continue;
    const bool is_dir = (mode & kModeDir) != 0;
    // A folder's size becomes 0, whatever the server sent.
    entries.push_back(DirEntry{std::move(item.name), is_dir ? 0 : item.size, is_dir,
                               std::move(item.last_modified)});
  }
  return entries;
}

nlohmann::ordered_json dir_entry_to_json(const DirEntry& entry) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["name"] = entry.name;
  object["size"] = entry.size;
  object["isDir"] = entry.is_dir;
  // Both branches are wrapped because the conditional needs one common type; the key is present
  // even when there is no time.
  object["lastModified"] = entry.last_modified ? nlohmann::ordered_json(*entry.last_modified)
                                               : nlohmann::ordered_json(nullptr);
  return object;
}

}  // namespace quenbar::api
