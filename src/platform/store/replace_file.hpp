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
// the bytes. A new file gets the default permissions, an existing one keeps its own. Failures
// are the system's text, e.g. "Permission denied (os error 13)". Blocking.
//
// It never does worse than writing the file in place would:
// - an existing file that could not be opened for writing (mode 0444 or 0000) is refused with
//   that failure and keeps its content;
// - a writable file in a folder where no new file can be made is written in place (then a crash
//   in the middle can leave it truncated);
// - a symbolic link, also a dangling one, is written through to its target, whose folder must
//   exist; the link stays.
// A second hard link to the file keeps the old content: the new content is a new file.
Status<std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quenbar::store
