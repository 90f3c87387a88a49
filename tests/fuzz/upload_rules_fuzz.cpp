// libFuzzer target: the upload side's checks of local names. The cleaned upload name never holds
// a character the server's file systems refuse and is already clean; a name the check lets pass
// has only visible, non-empty folders, a visible file, an allowed last extension and no program
// extension anywhere.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/utf8.hpp"
#include "uploads/upload_rules.hpp"

namespace {

using namespace quenbar::uploads;

void require(bool condition) {
  if (!condition)
    std::abort();
}

template <std::size_t N>
bool is_in(const std::array<std::string_view, N>& table, std::string_view piece) {
  for (const auto entry : table) {
    if (entry == piece)
      return true;
  }
  return false;
}

void check_sanitized(std::string_view raw) {
  const std::string name = sanitize_upload_name(raw);
  require(name.size() <= raw.size());
  require(name.empty() || (name.back() != ' ' && name.back() != '.'));
  for (const char c : name) {
    require(static_cast<unsigned char>(c) >= 0x20);
    require(std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos);
  }
  require(sanitize_upload_name(name) == name);
  if (quenbar::platform::is_utf8(raw))
    require(quenbar::platform::is_utf8(name));
}

void check_accepted(std::string_view relative) {
  if (!quenbar::platform::is_utf8(relative))
    return;  // the caller only hands over valid UTF-8
  const auto refusal = check_upload_file(relative);
  if (refusal) {
    require(!refusal->empty() && quenbar::platform::is_utf8(*refusal));
    return;
  }
  std::size_t start = 0;
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', start)) {
    require(slash > start && relative[start] != '.');
    start = slash + 1;
  }
  const std::string_view file = relative.substr(start);
  require(!file.empty() && file.front() != '.');
  const std::string lower = unicode_lower(file);
  const std::size_t first_dot = lower.find('.');
  require(first_dot != std::string::npos);
  std::string_view rest = std::string_view(lower).substr(first_dot + 1);
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    require(!is_in(BLOCKED_UPLOAD_EXTENSIONS, piece));
    if (dot == std::string_view::npos) {
      require(is_in(ALLOWED_UPLOAD_EXTENSIONS, piece));
      break;
    }
    rest.remove_prefix(dot + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_sanitized(text);
  check_accepted(text);
  if (quenbar::platform::is_utf8(text))
    require(quenbar::platform::is_utf8(unicode_lower(text)));
  return 0;
}
