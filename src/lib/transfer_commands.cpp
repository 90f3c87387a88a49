#include "lib/transfer_commands.hpp"

#include "downloads/download_item.hpp"

namespace quenbar::app {

void queue_command(AppState& state, Responder& reply) {
  reply.resolve_text(
      downloads::queue_items_to_json(downloads::downloads_snapshot(*state.downloads)));
}

void pause_download_command(AppState& state, std::uint64_t id, Responder& reply) {
  downloads::download_pause(*state.downloads, id);
  reply.resolve(nullptr);
}

void resume_download_command(AppState& state, std::uint64_t id, Responder& reply) {
  downloads::download_resume(*state.downloads, id);
  reply.resolve(nullptr);
}

void cancel_download_reply(AppState& state, std::uint64_t id, Responder& reply) {
  downloads::cancel_download_command(*state.downloads, id);
  reply.resolve(nullptr);
}

void clear_finished_command(AppState& state, Responder& reply) {
  downloads::downloads_clear_finished(*state.downloads);
  reply.resolve(nullptr);
}

}  // namespace quenbar::app
