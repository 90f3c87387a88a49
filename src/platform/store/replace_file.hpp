#pragma once

// Writing a file so that it is never seen truncated: the new content goes into a fresh file
// beside the old one, is flushed to disk, and then renamed over the old name in one step. A crash
// or a full disk in the middle leaves the previous file as it was (and at worst a stray
// temporary file beside it); the folder is synced after the rename so the new name survives a
// power loss too.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quenbar::store {

// Creates the parent folders when missing (default permissions), then replaces the file with
// the bytes. The file gets the default permissions of a new file. Failures are the system's
// text, e.g. "Permission denied (os error 13)". Blocking.
Status<std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quenbar::store
