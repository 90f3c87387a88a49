#include "platform/shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace quenbar::shell {
namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() noexcept {
  main_thread_id.store(std::this_thread::get_id());
}

bool on_main_thread() noexcept {
  return main_thread_id.load() == std::this_thread::get_id();
}

void run_on_main(std::function<void()> job) {
  if (on_main_thread()) {
    job();
    return;
  }
  // Not g_main_context_invoke: while no thread owns the main context (before the loop runs, or
  // after it ended) it would run the job right here, on the wrong thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), free_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace quenbar::shell
