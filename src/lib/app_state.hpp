#pragma once

// The one shared state of the running program, registered by the setup hook in the shell's
// managed-state registry and looked up by every command that touches the session or a list. It
// and the objects it refers to live until the process ends.

#include <memory>

#include "api/api_client.hpp"
#include "downloads/download_manager.hpp"
#include "uploads/upload_manager.hpp"

namespace quenbar::app {

struct AppState {
  // The one server client with its optional session; the managers hold further references.
  std::shared_ptr<api::ApiClient> api;
  // The download list, its pump and its "queue-changed" event.
  std::shared_ptr<downloads::DownloadManager> downloads;
  // The upload list, its one worker and its "uploads-changed" event.
  std::shared_ptr<uploads::UploadManager> uploads;
};

}  // namespace quenbar::app
