// The task that publishes the download list to the page as "queue-changed".

#include <chrono>

#include "downloads/download_manager.hpp"
#include "platform/runtime/sleep.hpp"

namespace quenbar::downloads {
namespace {

constexpr std::chrono::milliseconds kEmitPeriod{500};

// Every 500 ms: while an item runs, or once after any change, the whole list is copied under
// the lock, then serialised and emitted outside it. Ticks missed while the runtime was busy
// come back to back, so a change reaches the page at most one period late.
runtime::Task<void> queue_changed_emitter(std::shared_ptr<DownloadManager> manager) {
  runtime::Interval interval(manager->runtime().executor(), kEmitPeriod, manager->clock());
  for (;;) {
    co_await interval.tick();
    std::optional<std::vector<DownloadItem>> copies =
        manager->with_queue([](DownloadQueue& queue) -> std::optional<std::vector<DownloadItem>> {
          const bool running = std::any_of(
              queue.items.begin(), queue.items.end(),
              [](const DownloadItem& item) { return item.state == DownloadState::Running; });
          if (!running && !queue.changed)
            return std::nullopt;
          queue.changed = false;
          return queue.copies();
        });
    if (!copies)
      continue;
    // A failure to serialise or emit is dropped: the next change or tick publishes again.
    try {
      manager->app().emit("queue-changed", queue_items_to_json(*copies));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void downloads_start_emitter(const std::shared_ptr<DownloadManager>& manager) {
  manager->runtime().spawn(queue_changed_emitter(manager));
}

}  // namespace quenbar::downloads
