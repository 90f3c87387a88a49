#pragma once

// The download worker: carries out one item of the download list. It fetches the server file
// into "<local path>.part", continues what that file already holds, passes every chunk through
// the shared rate limiter, retries network failures and server errors three times (after 2, 4
// and 8 s), checks the size and moves the complete file to its name.
//
// Resuming is checked: a try that continues a part file asks the server for a short stretch
// before the end of it and compares that stretch with the file's last bytes, so that a part
// file left by another download of the same name is started anew instead of being continued
// into a file that mixes two. A range answer that does not start where it was asked writes
// nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "api/app_error.hpp"
#include "downloads/download_manager.hpp"
#include "platform/http/client.hpp"

namespace quenbar::downloads {

// How many bytes before the end of a part file are compared when it is continued.
inline constexpr std::uint64_t kResumeCheckBytes = 64 * 1024;

// The task body the pump starts. Ends after its final update and one pump step, or at its next
// wait when aborted (pause, cancel, logout), running no further step. The lease is given up
// when the coroutine has fully ended.
runtime::Task<void> download_worker(std::shared_ptr<DownloadManager> manager, std::uint64_t id,
                                    PathLease lease);

// One try, from looking up the item to the complete target file.
runtime::Task<api::Result<Ok>> download_attempt(DownloadManager& manager, std::uint64_t id);

// The complete size a response's Content-Range header states.
std::optional<std::uint64_t> content_range_total(const http::Response& response);

// Checks the part file's size, moves it to the local path and marks the item done, in one step
// that an abort cannot split. An item queued under "replace" replaces what is at the local path
// atomically; any other takes the next free numbered name when the name was taken meanwhile.
runtime::Task<api::Result<Ok>> finish_download(DownloadManager& manager,
                                               std::filesystem::path part_path,
                                               std::filesystem::path local_path, std::uint64_t id,
                                               std::uint64_t expected);

}  // namespace quenbar::downloads
