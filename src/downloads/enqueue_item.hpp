#pragma once

// One entry the user picked for download, as the command "enqueue" hands it over. Kept apart
// from the queueing code so that its decoder needs nothing else.

#include <cstdint>
#include <string>

namespace quenbar::downloads {

struct EnqueueItem {
  std::string path;  // server path, "/"-separated
  bool is_dir = false;
  std::uint64_t size = 0;  // as the listing gave it; unused for folders
};

}  // namespace quenbar::downloads
