#include "downloads/local_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/base/utf8.hpp"

namespace quenbar::downloads {
namespace {

// An extension longer than this is not worth keeping whole when a name must be shortened.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

bool is_replaced(unsigned char c) {
  static constexpr std::string_view kSpecial = "\\/:*?\"<>|";
  return c < 0x20 || kSpecial.find(static_cast<char>(c)) != std::string_view::npos;
}

void strip_trailing_dots_and_spaces(std::string& name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    name.pop_back();
}

bool is_reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.size() == 3)
    return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")))
    return upper[3] >= '1' && upper[3] <= '9';
  return false;
}

// Puts "_" before a name whose stem up to its first dot is a reserved device name.
void prefix_reserved_device_name(std::string& name) {
  const std::string_view stem = std::string_view(name).substr(0, name.find('.'));
  if (!stem.empty() && is_reserved_device_name(stem))
    name.insert(0, "_");
}

// Shortens a cleaned name to kMaxLocalNameBytes, keeping a short extension.
void shorten(std::string& name) {
  if (name.size() <= kMaxLocalNameBytes)
    return;
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes)
    extension = name.substr(dot);
  std::string stem(
      cut_at_utf8_boundary(std::string_view(name).substr(0, name.size() - extension.size()),
                           kMaxLocalNameBytes - extension.size()));
  if (extension.empty())
    strip_trailing_dots_and_spaces(stem);
  name = stem.empty() ? "_" + extension : stem + extension;
}

}  // namespace

std::string_view cut_at_utf8_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes)
    return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
    --end;
  return text.substr(0, end);
}

std::string remote_base_name(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string sanitize_file_name(std::string_view raw) {
  // The replaced characters are all ASCII, which never occurs inside a UTF-8 sequence, so a
  // walk over the bytes maps exactly the characters.
  std::string name(raw);
  for (char& c : name) {
    if (is_replaced(static_cast<unsigned char>(c)))
      c = '_';
  }
  strip_trailing_dots_and_spaces(name);
  if (name.empty())
    return "_";
  prefix_reserved_device_name(name);
  shorten(name);
  // Shortening a name that is not UTF-8 can cut a long run of stray continuation bytes down to
  // a device name ("PRN" + 0xB6… + ".txt" becomes "PRN.txt"); such a name is short by then.
  prefix_reserved_device_name(name);
  return name;
}

NameSplit split_file_name(std::string_view raw) {
  const std::string name = platform::to_valid_utf8(raw);
  if (name == "..")
    return {name, {}};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string numbered_file_name(const NameSplit& split, std::uint64_t n) {
  const std::string suffix = " (" + std::to_string(n) + ")" + split.extension;
  const std::size_t room =
      suffix.size() < kMaxLocalNameBytes ? kMaxLocalNameBytes - suffix.size() : 0;
  return std::string(cut_at_utf8_boundary(split.stem, room)) + suffix;
}

std::string local_path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  if (path.starts_with('/'))
    key.push_back('/');
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view part = path.substr(start, end - start);
    const bool leading = first && !path.starts_with('/');
    if (!part.empty() && (part != "." || leading)) {
      if (!key.empty() && key.back() != '/')
        key.push_back('/');
      key.append(part);
    }
    if (!part.empty())
      first = false;
    start = end + 1;
  }
  return key;
}

}  // namespace quenbar::downloads
