/*
 * Writes the upload list as JSON by appending to one string, with the state names taken from a
 * fixed table. Strings that may hold special characters go through append_json_string, while
 * numbers and state names are appended as they are.
 */
#include "uploads/upload_item.hpp"

#include "platform/base/json_text.hpp"
#include "platform/base/utf8.hpp"

namespace quenbar::uploads {

std::string_view upload_state_text(UploadState state) noexcept {
  switch (state) {
    case UploadState::Queued:
      return "queued";
    case UploadState::Running:
      return "running";
    case UploadState::Done:
      return "done";
    case UploadState::Rejected:
      return "rejected";
    case UploadState::Error:
      return "error";
    case UploadState::Canceled:
      return "canceled";
  }
  // Reached only by a value outside the enumerators, for instance from a cast. With no default
  // label, compilers can warn when a new state lacks its case.
  return "error";
}

std::string uploads_to_json(const std::vector<UploadItem>& items) {
  std::string out = "[";
  for (const UploadItem& item : items) {
    // Anything beyond the opening bracket means an item was written before, so the comma goes
    // between items and an empty list gives "[]".
    if (out.size() > 1)
      out += ',';
    out += "{\"id\":";
    out += std::to_string(item.id);
    out += ",\"name\":";
    // Needs no UTF-8 conversion, unlike the message below, because an item's name is valid UTF-8
    // already.
    platform::append_json_string(out, item.name);
    out += ",\"size\":";
    out += std::to_string(item.size);
    out += ",\"sent\":";
    out += std::to_string(item.sent);
    out += ",\"speed\":";
    out += std::to_string(item.speed);
    out += ",\"state\":\"";
    out += upload_state_text(item.state);
    out += "\",\"message\":";
    if (item.message) {
      // A failure text comes from the system or the HTTP client; it must still be UTF-8 here.
      platform::append_json_string(out, platform::to_valid_utf8(*item.message));
    } else {
      out += "null";
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace quenbar::uploads
