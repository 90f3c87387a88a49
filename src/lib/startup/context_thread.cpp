#include "lib/startup/context_thread.hpp"

#include <pthread.h>

#include <optional>

#include "lib/fatal_error.hpp"
#include "platform/base/os_error.hpp"

namespace quenbar::app {

namespace {

struct ContextJob {
  const shell::EmbeddedAssetTable* assets;
  std::optional<shell::AppContext> result;  // the slot the thread fills
};

void* build_context(void* job) {
  auto* context_job = static_cast<ContextJob*>(job);
  context_job->result.emplace(shell::build_app_context(*context_job->assets));
  return nullptr;
}

// The pthread attributes with their one RAII owner.
class ThreadAttributes {
 public:
  ThreadAttributes() : status_(pthread_attr_init(&attributes_)) {}
  ~ThreadAttributes() {
    if (status_ == 0)
      pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  int status() const noexcept { return status_; }
  pthread_attr_t* get() noexcept { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
  int status_;
};

[[noreturn]] void no_thread(int error) {
  fatal_error("unable to create thread with 8MiB stack", platform::os_error_text(error));
}

}  // namespace

shell::AppContext build_app_context_on_thread(const shell::EmbeddedAssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  ThreadAttributes attributes;
  if (attributes.status() != 0)
    no_thread(attributes.status());
  if (const int error = pthread_attr_setstacksize(attributes.get(), kContextThreadStack))
    no_thread(error);
  pthread_t thread{};
  if (const int error = pthread_create(&thread, attributes.get(), &build_context, &job))
    no_thread(error);
  if (const int error = pthread_join(thread, nullptr))
    fatal_error("unable to join the context-creation thread", platform::os_error_text(error));
  if (!job.result)
    fatal_error("the context-creation thread gave no context");
  return std::move(*job.result);
}

}  // namespace quenbar::app
