#include "downloads/download_item.hpp"

#include "downloads/local_names.hpp"
#include "platform/base/json_text.hpp"
#include "platform/base/utf8.hpp"

namespace quenbar::downloads {
namespace {

// Text that is already valid UTF-8 (nearly all of it) is written without a copy.
void append_text(std::string& out, std::string_view text) {
  if (platform::is_utf8(text)) {
    platform::append_json_string(out, text);
  } else {
    platform::append_json_string(out, platform::to_valid_utf8(text));
  }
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

DownloadFile::DownloadFile(std::string remote, std::filesystem::path local)
    : name(remote_base_name(remote)),
      remote_path(std::move(remote)),
      local_path(std::move(local)),
      local_path_text(platform::path_display_text(local_path)),
      local_key(local_path_key(local_path.native())) {}

std::string queue_items_to_json(const std::vector<DownloadItem>& items) {
  std::string out;
  out.reserve(64 + items.size() * 160);
  out.push_back('[');
  for (const DownloadItem& item : items) {
    if (out.size() > 1)
      out.push_back(',');
    out.append("{\"id\":").append(std::to_string(item.id));
    out.append(",\"name\":");
    append_text(out, item.file->name);
    out.append(",\"remotePath\":");
    append_text(out, item.file->remote_path);
    out.append(",\"localPath\":");
    platform::append_json_string(out, item.file->local_path_text);
    out.append(",\"total\":").append(std::to_string(item.total));
    out.append(",\"done\":").append(std::to_string(item.done));
    out.append(",\"speed\":").append(std::to_string(item.speed));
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
