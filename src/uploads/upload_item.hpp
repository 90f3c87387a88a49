#pragma once

// One entry of the upload list as the page sees it, and the list's JSON form (the reply of
// "uploads" and the payload of "uploads-changed").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenbar::uploads {

// The order is fixed; Queued and Running are the active states.
enum class UploadState : std::uint8_t { Queued, Running, Done, Rejected, Error, Canceled };

// "queued", "running", "done", "rejected", "error", "canceled".
std::string_view upload_state_text(UploadState state) noexcept;

inline bool is_active(UploadState state) noexcept {
  return state == UploadState::Queued || state == UploadState::Running;
}

// The texts an item's message takes besides refusal reasons and failure texts.
inline constexpr std::string_view kUploadDoneMessage = "Erfolgreich hochgeladen – danke!";
inline constexpr std::string_view kUploadCanceledMessage = "Abgebrochen";
inline constexpr std::string_view kUploadLoggedOutMessage = "Abgebrochen (abgemeldet)";

struct UploadItem {
  std::uint64_t id = 0;
  std::string name;         // the relative upload name, valid UTF-8
  std::uint64_t size = 0;   // bytes; 0 when the length could not be read
  std::uint64_t sent = 0;   // bytes handed to the HTTP client, never above size
  std::uint64_t speed = 0;  // bytes per second over the last progress interval
  UploadState state = UploadState::Queued;
  std::optional<std::string> message;

  friend bool operator==(const UploadItem&, const UploadItem&) = default;
};

// The list as compact JSON text: an array of {"id", "name", "size", "sent", "speed", "state",
// "message"} in list order, message null when absent. Written directly, since a dropped folder
// can make the list long and it is sent at every progress tick.
std::string uploads_to_json(const std::vector<UploadItem>& items);

}  // namespace quenbar::uploads
