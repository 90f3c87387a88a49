#include "lib/transfer_commands.hpp"

#include "downloads/download_item.hpp"
#include "uploads/enqueue_uploads.hpp"
#include "uploads/upload_item.hpp"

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

void enqueue_uploads_reply(AppState& state, const std::vector<std::string>& paths,
                           Responder& reply) {
  reply.resolve_text(uploads::enqueue_uploads_command(*state.uploads, paths));
}

void uploads_command(AppState& state, Responder& reply) {
  reply.resolve_text(uploads::uploads_to_json(uploads::uploads_snapshot(*state.uploads)));
}

void cancel_upload_command(AppState& state, std::uint64_t id, Responder& reply) {
  reply.resolve_text(uploads::upload_cancel(*state.uploads, id));
}

void clear_uploads_reply(AppState& state, Responder& reply) {
  reply.resolve_text(uploads::clear_uploads_command(*state.uploads));
}

void upload_extensions_reply(Responder& reply) {
  reply.resolve_text(uploads::upload_extensions_command());
}

}  // namespace quenbar::app
