#pragma once

// The sample archive the standalone server creates on its first start, so the client can be tried
// without the real server: nested folders, names with umlauts and spaces, a few large files, links
// to a file and to a folder, an empty folder and the "Upload" folder.

#include <filesystem>

namespace quenbar::testing {

// Fills `folder` unless it already holds an "Upload" folder. Throws when the disk refuses.
void create_sample_data(const std::filesystem::path& folder);

}  // namespace quenbar::testing
