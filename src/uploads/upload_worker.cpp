#include "uploads/upload_worker.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <limits>
#include <optional>

#include "platform/base/os_error.hpp"
#include "platform/runtime/scoped_task.hpp"
#include "platform/runtime/sleep.hpp"
#include "uploads/upload_body_stream.hpp"
#include "uploads/upload_manager.hpp"

namespace quenbar::uploads {

namespace {

using api::AppError;
using api::Result;

// What the worker copies from its item at the start.
struct UploadJob {
  std::string name;
  std::string local_path;
  std::string batch_id;
};

struct OpenedFile {
  platform::UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens the file for reading and takes its length from the open file. Only a regular file is
// sent; O_NONBLOCK keeps a pipe put in the file's place from stalling the open.
Result<OpenedFile> open_upload_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid())
    return unexpected(AppError::io(platform::os_error_text(errno)));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return unexpected(AppError::io(platform::os_error_text(errno)));
  if (!S_ISREG(status.st_mode))
    return unexpected(AppError::io("keine reguläre Datei"));
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(status.st_size)};
}

// The progress step of one tick: the counter's value into the item, with the speed since the
// previous step. The item's state is not looked at (see the worker's header).
class Progress {
 public:
  Progress(UploadManager& manager, std::uint64_t id, std::uint64_t size,
           std::shared_ptr<const SentCounter> sent)
      : manager_(manager),
        id_(id),
        size_(size),
        sent_(std::move(sent)),
        last_tick_(manager.clock().now()) {}

  void step() {
    const std::uint64_t s = sent_->load(std::memory_order_relaxed);
    const std::uint64_t delta = s >= last_sent_ ? s - last_sent_ : 0;
    const runtime::TimePoint now = manager_.clock().now();
    const std::uint64_t speed = upload_speed(delta, now - last_tick_);
    last_tick_ = now;
    last_sent_ = s;
    const bool running = manager_.with_list([&](UploadList& list) {
      UploadEntry* entry = list.find(id_);
      if (!entry || entry->item.state != UploadState::Running)
        return false;
      entry->item.sent = std::min(s, size_);
      entry->item.speed = speed;
      return true;
    });
    // A cancel or logout that stopped this upload while the tick was on its way has changed the
    // list already; progress of a stopped upload is not published (logout publishes nothing).
    if (running)
      uploads_changed_emit(manager_);
  }

 private:
  UploadManager& manager_;
  std::uint64_t id_;
  std::uint64_t size_;
  std::shared_ptr<const SentCounter> sent_;
  runtime::TimePoint last_tick_;
  std::uint64_t last_sent_ = 0;
};

// The request as a child task. It owns everything it uses (the manager keeps the ApiClient),
// since after an abort it may unwind later than the worker.
runtime::Task<void> run_request(std::shared_ptr<UploadManager> manager, UploadJob job,
                                std::uint64_t size, std::shared_ptr<UploadBodyStream> body,
                                std::shared_ptr<std::optional<Result<Ok>>> outcome) {
  *outcome = co_await manager->api().upload_file(std::move(job.batch_id), std::move(job.name), size,
                                                 std::move(body));
}

// Opens the file, announces its current length and sends it, publishing the progress while
// the request runs.
runtime::Task<Result<Ok>> send_upload(UploadManager& manager, std::uint64_t id, UploadJob job) {
  const std::string& path = job.local_path;
  auto opened = co_await manager.runtime().blocking([&path] { return open_upload_file(path); });
  if (!opened)
    co_return unexpected(std::move(opened).error());
  const std::uint64_t size = opened->size;
  manager.with_list([&](UploadList& list) {
    if (UploadEntry* entry = list.find(id))
      entry->item.size = size;
  });

  auto sent = std::make_shared<SentCounter>(0);
  auto body = std::make_shared<UploadBodyStream>(manager.runtime(), std::move(opened->fd), sent);
  Progress progress(manager, id, size, sent);
  // The request runs as a child task, aborted when this task unwinds, so that the ticks are
  // taken while it waits and neither starves the other.
  auto outcome = std::make_shared<std::optional<Result<Ok>>>();
  const runtime::ScopedTask request = runtime::spawn_scoped(
      manager.runtime(),
      run_request(manager.shared_from_this(), std::move(job), size, std::move(body), outcome));
  runtime::Interval interval(manager.runtime().executor(), kUploadProgressPeriod, manager.clock());
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    auto which = co_await (request.join() || interval.tick());
    if (which.index() == 0) {
      co_await runtime::throw_if_aborted();
      break;
    }
    progress.step();
  }
  // A request that ended without an outcome was ended by a failure of its own task, which the
  // runtime has reported; for the item it is a request that went wrong on its way.
  if (!*outcome)
    co_return unexpected(api::network_error({http::FailureKind::Send}));
  co_return std::move(**outcome);
}

// The last step: the outcome into the item, whatever its state meanwhile.
void finish_upload(UploadManager& manager, std::uint64_t id, const Result<Ok>& outcome) {
  manager.with_list([&](UploadList& list) {
    UploadEntry* entry = list.find(id);
    if (entry == nullptr)
      return;
    entry->task.reset();  // this very task: dropped, not aborted
    entry->item.speed = 0;
    if (outcome) {
      entry->item.state = UploadState::Done;
      entry->item.sent = entry->item.size;
      entry->item.message = std::string(kUploadDoneMessage);
    } else {
      entry->item.state = UploadState::Error;
      entry->item.message = api::app_error_display(outcome.error());
    }
  });
}

}  // namespace

std::uint64_t upload_speed(std::uint64_t delta, std::chrono::nanoseconds elapsed) noexcept {
  const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 0.001);
  const double speed = static_cast<double>(delta) / seconds;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // 2^64 is exactly representable; anything at or above it saturates.
  if (speed >= 18446744073709551616.0)
    return kMax;
  return static_cast<std::uint64_t>(speed);
}

runtime::Task<void> upload_worker(std::shared_ptr<UploadManager> manager, std::uint64_t id) {
  const std::optional<UploadJob> job = manager->with_list([id](UploadList& list) {
    const UploadEntry* entry = list.find(id);
    return entry ? std::optional<UploadJob>({entry->item.name, entry->local_path, entry->batch_id})
                 : std::nullopt;
  });
  // Not a conditional expression: g++ 12 destroys the temporaries of a co_await inside one twice.
  Result<Ok> outcome = unexpected(AppError::other("Upload fehlt"));
  if (job)
    outcome = co_await send_upload(*manager, id, *job);
  finish_upload(*manager, id, outcome);
  uploads_pump(*manager);
}

}  // namespace quenbar::uploads
