#pragma once

// The task that sends one upload. It opens the file, takes the length to announce from the open
// file (the file may have changed since it was queued), streams it with ApiClient::upload_file
// and, while the request runs, publishes the progress every 500 ms. At its end the item is Done
// or Error and the pump starts the next queued upload. An upload is attempted exactly once.
//
// Aborted (by cancel or logout) at any wait, the task unwinds: the request is dropped (its
// connection closed), the file closed, and nothing more is written to the item.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/runtime/task.hpp"

namespace quenbar::uploads {

class UploadManager;

inline constexpr std::chrono::milliseconds kUploadProgressPeriod{500};

// Spawned only by uploads_pump, for the item it has just marked Running.
runtime::Task<void> upload_worker(std::shared_ptr<UploadManager> manager, std::uint64_t id);

// Bytes per second for `delta` bytes over `elapsed`, which counts as at least 1 ms; truncated,
// saturating at the largest value.
std::uint64_t upload_speed(std::uint64_t delta, std::chrono::nanoseconds elapsed) noexcept;

}  // namespace quenbar::uploads
