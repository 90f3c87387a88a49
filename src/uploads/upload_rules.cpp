#include "uploads/upload_rules.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace quenbar::uploads {

namespace {

bool is_replaced(unsigned char c) noexcept {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return c < 0x20;
  }
}

template <std::size_t N>
bool is_in(const std::array<std::string_view, N>& table, std::string_view piece) noexcept {
  return std::find(table.begin(), table.end(), piece) != table.end();
}

struct CaseMapClose {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapClose>;

// The root locale's case map: the same mapping on every machine. Opened once; ICU allows one
// map to be used by several threads at once.
const UCaseMap* root_case_map() {
  static const CaseMap map = [] {
    UErrorCode status = U_ZERO_ERROR;
    CaseMap opened(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    return U_SUCCESS(status) ? std::move(opened) : CaseMap();
  }();
  return map.get();
}

}  // namespace

std::string sanitize_upload_name(std::string_view name) {
  // Every character replaced here is a single byte in UTF-8, and no byte of a longer sequence is
  // below 0x80, so working on bytes is working on characters.
  std::string cleaned(name);
  std::replace_if(
      cleaned.begin(), cleaned.end(),
      [](char c) { return is_replaced(static_cast<unsigned char>(c)); }, '_');
  const auto end = cleaned.find_last_not_of(". ");
  cleaned.erase(end == std::string::npos ? 0 : end + 1);
  return cleaned;
}

std::string unicode_lower(std::string_view text) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr || text.empty())
    return std::string(text);
  // Lower-casing can lengthen a text (U+0130 takes three bytes for its two); ICU tells how much
  // room it needs when the first guess is short.
  std::string lower(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map, lower.data(), static_cast<int32_t>(lower.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status))
      return std::string(text);
    lower.resize(static_cast<std::size_t>(length));
    return lower;
  }
  return std::string(text);
}

std::optional<std::string> check_upload_file(std::string_view relative_name) {
  // Every folder part must be a visible, non-empty name.
  std::size_t start = 0;
  for (std::size_t slash = relative_name.find('/'); slash != std::string_view::npos;
       slash = relative_name.find('/', start)) {
    const std::string_view folder = relative_name.substr(start, slash - start);
    if (folder.empty() || folder.front() == '.')
      return "Versteckte Ordner sind nicht erlaubt.";
    start = slash + 1;
  }
  const std::string_view file_name = relative_name.substr(start);
  if (!file_name.empty() && file_name.front() == '.')
    return "Versteckte Dateien sind nicht erlaubt.";

  const std::string lower = unicode_lower(file_name);
  const std::size_t first_dot = lower.find('.');
  if (first_dot == std::string::npos)
    return "Datei ohne Endung.";
  // Every piece after the first counts, so a program cannot hide behind a second extension.
  std::string_view last;
  for (std::size_t begin = first_dot + 1;;) {
    const std::size_t dot = lower.find('.', begin);
    const std::string_view piece = std::string_view(lower).substr(
        begin, dot == std::string::npos ? std::string_view::npos : dot - begin);
    if (is_in(BLOCKED_UPLOAD_EXTENSIONS, piece))
      return "Programme und Skripte sind nicht erlaubt.";
    if (dot == std::string::npos) {
      last = piece;
      break;
    }
    begin = dot + 1;
  }
  if (!is_in(ALLOWED_UPLOAD_EXTENSIONS, last))
    return "Nur Audio- und Videodateien sind erlaubt.";
  return std::nullopt;
}

}  // namespace quenbar::uploads
