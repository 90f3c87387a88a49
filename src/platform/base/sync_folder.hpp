#pragma once

#include <filesystem>

namespace quenbar::platform {

// Makes a rename or a new entry in the folder durable (an empty path is the current folder).
// Failures are ignored: some file systems cannot sync a folder, and the file itself is already
// on disk by then.
void sync_folder(const std::filesystem::path& folder) noexcept;

}  // namespace quenbar::platform
