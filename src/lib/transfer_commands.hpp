#pragma once

// The bodies of the synchronous list commands, each on the main thread inside the dispatcher's
// call: copies are taken under the list's lock and written to JSON after it is released.

#include <cstdint>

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

}  // namespace quenbar::app
