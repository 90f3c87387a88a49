// libFuzzer target: the download side's readers of server text — the local file name cleaned from
// a server name, its split for numbering, and the Content-Range total. Besides never crashing,
// each keeps its promises for any bytes: a cleaned name is a safe single file name, the split
// loses nothing, a numbered name stays within the limit, and a total is the exact number stated.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/content_range.hpp"
#include "downloads/local_names.hpp"
#include "platform/base/utf8.hpp"

namespace {

using namespace quenbar::downloads;

void require(bool condition) {
  if (!condition)
    std::abort();
}

void check_sanitized(std::string_view raw) {
  const std::string name = sanitize_file_name(raw);
  require(!name.empty() && name != "." && name != "..");
  require(name.size() <= kMaxLocalNameBytes);
  require(name.back() != ' ' && name.back() != '.');
  for (const char c : name)
    require(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20);
  // A cleaned name is already clean; valid UTF-8 stays valid UTF-8 when it is shortened.
  require(sanitize_file_name(name) == name);
  if (quenbar::platform::is_utf8(raw))
    require(quenbar::platform::is_utf8(name));
}

void check_split(std::string_view raw, std::uint64_t n) {
  const NameSplit split = split_file_name(raw);
  const std::string valid = quenbar::platform::to_valid_utf8(raw);
  require(split.stem + split.extension == valid);
  require(split.extension.empty() || (split.extension.front() == '.' && !split.stem.empty()));
  require(split.extension.find('.', 1) == std::string::npos);

  const std::string numbered = numbered_file_name(split, n);
  const std::string suffix = " (" + std::to_string(n) + ")" + split.extension;
  require(numbered.ends_with(suffix));
  require(quenbar::platform::is_utf8(numbered));
  if (suffix.size() <= kMaxLocalNameBytes)
    require(numbered.size() <= kMaxLocalNameBytes);
  // The stem kept is a prefix of the original stem; nothing is cut when the whole fits.
  const std::string_view kept =
      std::string_view(numbered).substr(0, numbered.size() - suffix.size());
  require(std::string_view(split.stem).starts_with(kept));
  if (split.stem.size() + suffix.size() <= kMaxLocalNameBytes)
    require(kept == split.stem);
  // Splitting the numbered name gives back the extension (a stem never ends in the suffix's dot).
  if (!split.extension.empty())
    require(split_file_name(numbered).extension == split.extension);
}

void check_content_range(std::string_view header) {
  const auto total = content_range_total(header);
  require(content_range_total(std::nullopt) == std::nullopt);
  if (!total)
    return;
  for (const char c : header) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte == '\t' || (byte >= 0x20 && byte <= 0x7E));
  }
  const std::size_t slash = header.rfind('/');
  std::string_view digits = slash == std::string_view::npos ? header : header.substr(slash + 1);
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  require(!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos);
  // The same number written back, with its leading zeros taken off.
  const std::size_t first = digits.find_first_not_of('0');
  const std::string_view significant =
      first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  require(std::to_string(*total) == significant);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint64_t n = 0;
  std::memcpy(&n, data, size < sizeof n ? size : sizeof n);

  check_sanitized(text);
  check_split(text, n);
  check_content_range(text);
  (void)content_range_first(text);
  return 0;
}
