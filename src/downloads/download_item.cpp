#include "downloads/download_item.hpp"

#include <algorithm>
#include <charconv>

#include "downloads/local_names.hpp"
#include "platform/base/json_text.hpp"
#include "platform/base/utf8.hpp"

namespace quenbar::downloads {
namespace {

// Plain printable ASCII without quotes or backslashes (most names and paths) is copied as it
// is; other valid UTF-8 is escaped without a copy; anything else is repaired first.
void append_text(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else if (platform::is_utf8(text)) {
    platform::append_json_string(out, text);
  } else {
    platform::append_json_string(out, platform::to_valid_utf8(text));
  }
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

std::string_view download_state_name(DownloadState state) noexcept {
  switch (state) {
    case DownloadState::Queued:
      return "queued";
    case DownloadState::Running:
      return "running";
    case DownloadState::Paused:
      return "paused";
    case DownloadState::Done:
      return "done";
    case DownloadState::Skipped:
      return "skipped";
    case DownloadState::Error:
      return "error";
    case DownloadState::Canceled:
      return "canceled";
  }
  return "error";
}

DownloadFile::DownloadFile(std::string remote, const std::filesystem::path& local)
    : remote_path_(std::move(remote)), local_path_(local.native()) {
  std::string_view trimmed = remote_path_;
  while (!trimmed.empty() && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  name_offset_ = static_cast<std::uint32_t>(start);
  name_length_ = static_cast<std::uint32_t>(trimmed.size() - start);
  if (!platform::is_utf8(local_path_))
    local_text_ = platform::to_valid_utf8(local_path_);
  if (std::string key = local_path_key(local_path_); key != local_path_)
    local_key_ = std::move(key);
}

std::string queue_items_to_json(const std::vector<DownloadItem>& items) {
  std::string out;
  out.reserve(64 + items.size() * 256);
  out.push_back('[');
  for (const DownloadItem& item : items) {
    if (out.size() > 1)
      out.push_back(',');
    out.append("{\"id\":");
    append_number(out, item.id);
    out.append(",\"name\":");
    append_text(out, item.file->name());
    out.append(",\"remotePath\":");
    append_text(out, item.file->remote_path());
    out.append(",\"localPath\":");
    append_text(out, item.file->local_path_text());
    out.append(",\"total\":");
    append_number(out, item.total);
    out.append(",\"done\":");
    append_number(out, item.done);
    out.append(",\"speed\":");
    append_number(out, item.speed);
    out.append(",\"state\":\"").append(download_state_name(item.state)).append("\"");
    out.append(",\"error\":");
    if (item.error) {
      append_text(out, *item.error);
    } else {
      out.append("null");
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace quenbar::downloads
