#pragma once

// The walk over what the user dropped or picked: every regular file below a path, with the
// upload name it will get. Links are never followed (so no link can lead the walk out of the
// dropped folder or round in a loop), the entries of each folder come in the raw byte order of
// their names, and the walk is depth first. Hidden entries are collected too: the checks refuse
// them later with their reason, so that they are counted as skipped.

#include <string>
#include <string_view>
#include <vector>

namespace quenbar::uploads {

// One file found by the walk.
struct UploadFile {
  std::string local_path;     // native bytes, as given or as walked
  std::string relative_name;  // the upload name, valid UTF-8

  friend bool operator==(const UploadFile&, const UploadFile&) = default;
};

// Appends the regular files at or below `path` to `out`. A regular file is appended under
// `relative_name`; a folder's entries get relative_name + "/" + their cleaned name (bytes that
// are not UTF-8 becoming U+FFFD first). Paths that cannot be read, links, devices, pipes and
// sockets add nothing; a read error inside a folder ends that folder's listing quietly.
void collect_files_recursive(const std::string& path, const std::string& relative_name,
                             std::vector<UploadFile>& out);

// The upload name of a dropped path's own last component: its cleaned name ("Music/" and
// "Music/." give "Music"), or "" when the path has no final name ("/", "a/..").
std::string upload_root_name(std::string_view path);

}  // namespace quenbar::uploads
