#pragma once

// How the local archive server maps remote paths onto its folder on disk, and how it describes a
// folder. Remote paths are "/"-rooted with "/" separators. Resolution never leaves the served
// folder: ".." and "." parts are refused outright, and a path whose real location (after following
// symbolic links) lies outside the folder is refused too, so a listing may show a link that leads
// out, but it cannot be followed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quenbar::testing {

// The outcome of a resolution: status 0 with a path, or the HTTP status to answer (403, 404).
struct Resolved {
  int status = 0;
  std::filesystem::path path;
};

// Splits a remote path into its parts; empty parts ("//") are skipped. False when the path is not
// absolute or holds ".", ".." or a NUL byte.
bool split_remote_path(std::string_view remote, std::vector<std::string>& parts);

// An existing file or folder (symbolic links followed) strictly inside `root`, which must already
// be canonical.
Resolved resolve_existing(const std::filesystem::path& root, std::string_view remote);

// The place of an upload below "<root>/Upload". Parent folders are created when mkdir_parents is
// set (else a missing one gives 404); a parent or target that is a symbolic link, or a target that
// is a folder, gives 403. The target need not exist.
Resolved resolve_upload_target(const std::filesystem::path& root, std::string_view remote,
                               bool mkdir_parents);

// The listing of a folder as the server sends it: a JSON array of {"name","size","mode",
// "last_modified"} sorted by name, with the mode bits of a Unix server: folders 2147483648|0755,
// files 0644, links 134217728|0777 to a file and 2281701376|0777 to a folder.
std::string listing_json(const std::filesystem::path& folder);

// "2024-05-01T12:34:56Z".
std::string rfc3339_utc(std::int64_t unix_seconds);

}  // namespace quenbar::testing
