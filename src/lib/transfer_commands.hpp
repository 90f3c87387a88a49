#pragma once

// The bodies of the synchronous list commands, each on the main thread inside the dispatcher's
// call: copies are taken under the list's lock and written to JSON after it is released.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/responder.hpp"

namespace quenbar::app {

// "queue": the download list as the page shows it.
void queue_command(AppState& state, Responder& reply);
// "pause_download", "resume_download", "cancel_download", "clear_finished": null; an id that no
// item has is no error.
void pause_download_command(AppState& state, std::uint64_t id, Responder& reply);
void resume_download_command(AppState& state, std::uint64_t id, Responder& reply);
void cancel_download_reply(AppState& state, std::uint64_t id, Responder& reply);
void clear_finished_command(AppState& state, Responder& reply);

// "enqueue_uploads": walks and checks the paths and replies {"accepted", "skipped"}.
void enqueue_uploads_reply(AppState& state, const std::vector<std::string>& paths,
                           Responder& reply);
// "uploads": the upload list as the page shows it.
void uploads_command(AppState& state, Responder& reply);
// "cancel_upload", "clear_uploads": null; an id that no item has is no error.
void cancel_upload_command(AppState& state, std::uint64_t id, Responder& reply);
void clear_uploads_reply(AppState& state, Responder& reply);
// "upload_endungen": the allowed extensions.
void upload_extensions_reply(Responder& reply);

}  // namespace quenbar::app
