#include "platform/shell/process_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace quenbar::shell {
namespace {

// Enough for the main thread, the HTTP threads and the workers to rarely wait for each other's
// arena; glibc's default is eight per core.
constexpr int kMallocArenas = 4;
constexpr unsigned kWorkerThreads = 4;
constexpr guint kTrimSeconds = 30;

}  // namespace

void limit_malloc_arenas() noexcept {
  mallopt(M_ARENA_MAX, kMallocArenas);
}

runtime::Runtime::Options shell_runtime_options() noexcept {
  runtime::Runtime::Options options;
  options.worker_threads = std::clamp(std::thread::hardware_concurrency(), 2u, kWorkerThreads);
  return options;
}

MemoryTrimmer::MemoryTrimmer()
    : source_(g_timeout_add_seconds(
          kTrimSeconds,
          [](gpointer) -> gboolean {
            malloc_trim(0);
            return G_SOURCE_CONTINUE;
          },
          nullptr)) {}

MemoryTrimmer::~MemoryTrimmer() {
  g_source_remove(source_);
}

}  // namespace quenbar::shell
