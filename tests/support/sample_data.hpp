#pragma once

// The sample archive the standalone server creates on its first start, so the client can be tried
// without the real server: nested folders, names with umlauts and spaces, a few large files, links
// to a file and to a folder, an empty folder and the "Upload" folder.

#include <cstdint>
#include <filesystem>

namespace quenbar::testing {

// Fills `folder` unless it already holds an "Upload" folder. Throws when the disk refuses.
void create_sample_data(const std::filesystem::path& folder);

// A large generated tree for load runs: `folder` holds "d0" … with `files` files each
// ("f0.bin" …) of `file_size` bytes, every file of its own content. It is built beside `folder`
// and renamed into place, so an existing `folder` is a complete tree and is left as it is.
// Throws when the disk refuses.
struct TreeShape {
  int folders = 0;
  int files = 0;
  std::uint64_t file_size = 0;
};
void create_tree(const std::filesystem::path& folder, TreeShape shape);

}  // namespace quenbar::testing
