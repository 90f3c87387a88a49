#include "downloads/worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "downloads/background_flush.hpp"
#include "downloads/content_range.hpp"
#include "downloads/enqueue.hpp"
#include "downloads/part_file.hpp"
#include "platform/base/sync_folder.hpp"
#include "platform/runtime/sleep.hpp"

namespace quenbar::downloads {
namespace {

using api::AppError;

constexpr std::uint32_t kMaxRetries = 3;
constexpr std::chrono::milliseconds kProgressWindow{500};
// Written data is flushed to the disk beside the download every so often, so that the sync at
// the end is short.
constexpr std::uint64_t kFlushEvery = 32 * 1024 * 1024;

bool is_retryable(const AppError& error) {
  return error.kind() == api::AppErrorKind::Network ||
         (error.kind() == api::AppErrorKind::Http && error.status() >= 500);
}

AppError incomplete(std::uint64_t done, std::uint64_t total) {
  return AppError::network("unvollständig (" + std::to_string(done) + " von " +
                           std::to_string(total) + " Bytes)");
}

AppError part_does_not_fit() {
  return AppError::network("Teildatei passte nicht, starte neu");
}

AppError broken_body() {
  return AppError::network("error decoding response body");
}

// Bytes per second of a window, cut toward zero; beyond 64 bits the largest value.
std::uint64_t speed_of(std::uint64_t bytes, runtime::Duration elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  const double seconds =
      static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
  const double speed = static_cast<double>(bytes) / seconds;
  if (!(speed >= 0.0))
    return 0;
  if (speed >= 18446744073709551616.0)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

// The state of one try's body transfer.
struct BodyWriter {
  DownloadManager& manager;
  std::uint64_t id;
  PartFile& part;
  BackgroundFlush* flush;  // none: only the sync at the end
  std::uint64_t done;
  runtime::TimePoint window_start;
  std::uint64_t window_bytes = 0;
  std::uint64_t unsynced = 0;

  // Throttles and writes the data, publishing progress at most once per window.
  runtime::Task<api::Result<Ok>> write(std::string_view data) {
    while (!data.empty()) {
      const std::string_view piece = data.substr(0, throttle_slice(manager.limiter().rate()));
      co_await manager.limiter().throttle(piece.size());
      auto written = co_await manager.runtime().blocking([&] { return part.write(piece); });
      if (!written)
        co_return written;
      unsynced += piece.size();
      if (unsynced >= kFlushEvery && flush) {
        unsynced = 0;
        flush->start(manager.runtime());
      }
      done += piece.size();
      window_bytes += piece.size();
      data.remove_prefix(piece.size());
      publish_progress();
    }
    co_return Ok{};
  }

  void publish_progress() {
    const runtime::TimePoint now = manager.clock().now();
    const runtime::Duration elapsed = now > window_start ? now - window_start : runtime::Duration{};
    if (elapsed < kProgressWindow)
      return;
    const std::uint64_t speed = speed_of(window_bytes, elapsed);
    const std::uint64_t current = done;
    downloads_update_item(manager, id, [&](DownloadItem& item, DownloadQueue&) {
      item.done = current;
      item.speed = speed;
    });
    window_start = manager.clock().now();
    window_bytes = 0;
  }
};

// Reads exactly `length` bytes from the start of the body; `rest` gets what the last chunk held
// beyond them. Fewer come back when the body ends first.
runtime::Task<api::Result<std::string>> read_body_prefix(http::Response& response,
                                                         RateLimiter& limiter, std::size_t length,
                                                         std::string& rest) {
  std::string prefix;
  prefix.reserve(length);
  while (prefix.size() < length) {
    auto chunk = co_await response.next_chunk();
    if (!chunk)
      co_return unexpected(broken_body());
    if (!*chunk)
      break;
    std::string& data = **chunk;
    const std::size_t take = std::min(length - prefix.size(), data.size());
    // Read bytes count against the cap whether they are written or compared.
    for (std::size_t passed = 0; passed < take;) {
      const std::size_t piece = std::min(take - passed, throttle_slice(limiter.rate()));
      co_await limiter.throttle(piece);
      passed += piece;
    }
    prefix.append(data, 0, take);
    if (take < data.size())
      rest = data.substr(take);
  }
  co_return prefix;
}

std::optional<std::uint64_t> stat_size(const std::filesystem::path& path, int& error_number) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error_number = errno;
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

std::optional<std::uint64_t> content_range_total(const http::Response& response) {
  const std::optional<std::string> header = response.header("Content-Range");
  if (!header)
    return std::nullopt;
  return content_range_total(std::optional<std::string_view>(*header));
}

runtime::Task<api::Result<Ok>> download_attempt(DownloadManager& manager, std::uint64_t id) {
  runtime::Runtime& runtime = manager.runtime();
  const std::shared_ptr<const DownloadFile> file =
      manager.with_queue([&](DownloadQueue& queue) -> std::shared_ptr<const DownloadFile> {
        const DownloadItem* item = queue.find(id);
        return item ? item->file : nullptr;
      });
  if (!file)
    co_return unexpected(AppError::other("Job fehlt"));
  std::filesystem::path part_path = file->local_path();
  part_path += ".part";
  const std::filesystem::path parent = file->local_path().parent_path();
  if (auto created = co_await runtime.blocking([&] { return create_folders(parent); }); !created)
    co_return unexpected(std::move(created).error());
  std::uint64_t offset =
      co_await runtime.blocking([&] { return size_of_file(part_path).value_or(0); });
  // Data of this part file did not all reach the disk: it is not continued but written anew.
  if (manager.part_flushes()->take_failure(part_path))
    offset = 0;

  // A part file whose end does not match the server's file is started once more from 0.
  for (bool restarted = false;; restarted = true) {
    const std::uint64_t check = std::min(offset, kResumeCheckBytes);
    const std::uint64_t from = offset - check;
    auto response = co_await manager.api().request_file(file->remote_path(), from,
                                                        manager.limiter().read_ahead_bound());
    if (!response)
      co_return unexpected(std::move(response).error());
    const std::uint16_t status = response->status();
    const std::optional<std::uint64_t> length = response->content_length();
    std::optional<std::uint64_t> total;
    bool whole_file = false;  // the body starts at byte 0 whatever was asked
    if (status == 200) {
      whole_file = true;
      total = length;
    } else if (status == 206) {
      const std::optional<std::string> range = response->header("Content-Range");
      const std::optional<std::uint64_t> first = range ? content_range_first(*range) : std::nullopt;
      total = content_range_total(*response);
      if (first && *first == 0 && from != 0) {
        whole_file = true;
      } else if (first && *first != from) {
        co_return unexpected(AppError::network("Antwortbereich passte nicht (ab " +
                                               std::to_string(*first) + " statt " +
                                               std::to_string(from) + ")"));
      }
      if (!total && length)
        total = (whole_file ? 0 : from) + *length;
    } else if (status == 416) {
      // The request began before the end of the part file, inside what the part file claims
      // the server holds; a server that refuses it does not hold that file.
      auto drop = [&] { ::unlink(part_path.c_str()); };
      co_await runtime.blocking(drop);
      co_return unexpected(part_does_not_fit());
    } else {
      co_return unexpected(AppError::http(status));
    }
    if (whole_file) {
      offset = 0;
    } else if (total && *total < offset) {
      // The server's file is now shorter than the part file: the part file is not its start.
      auto drop = [&] { ::unlink(part_path.c_str()); };
      co_await runtime.blocking(drop);
      co_return unexpected(part_does_not_fit());
    }
    const std::uint64_t compare = whole_file ? 0 : check;

    downloads_update_item(manager, id, [&](DownloadItem& item, DownloadQueue&) {
      if (total)
        item.total = *total;
      item.done = offset;
      item.error.reset();
    });
    auto opened = co_await runtime.blocking([&] { return PartFile::open(part_path, offset > 0); });
    if (!opened)
      co_return unexpected(std::move(opened).error());
    PartFile part = std::move(*opened);
    const auto flush = co_await runtime.blocking(
        [&] { return BackgroundFlush::open(part_path, part, manager.part_flushes()); });

    std::string rest;
    if (compare > 0) {
      auto stretch = co_await read_body_prefix(*response, manager.limiter(), compare, rest);
      if (!stretch)
        co_return unexpected(std::move(stretch).error());
      if (stretch->size() < compare)
        co_return unexpected(incomplete(from + stretch->size(), total.value_or(offset)));
      auto tail = co_await runtime.blocking([&] { return part.read_at(from, compare); });
      if (!tail)
        co_return unexpected(std::move(tail).error());
      if (*tail != *stretch) {
        if (restarted)
          co_return unexpected(part_does_not_fit());
        offset = 0;
        continue;
      }
    }

    BodyWriter writer{manager, id, part, flush.get(), offset, manager.clock().now()};
    bool overflow = false;
    std::uint64_t received = offset;
    // Never more than a known total is written: a server that sends more is not believed.
    auto take = [&](std::string_view data) {
      received += data.size();
      if (total && writer.done + data.size() > *total) {
        overflow = true;
        return writer.done >= *total
                   ? std::string_view()
                   : data.substr(0, static_cast<std::size_t>(*total - writer.done));
      }
      return data;
    };
    if (!rest.empty()) {
      if (auto written = co_await writer.write(take(rest)); !written)
        co_return written;
    }
    while (!overflow) {
      auto chunk = co_await response->next_chunk();
      if (!chunk)
        co_return unexpected(broken_body());
      if (!*chunk)
        break;
      if (auto written = co_await writer.write(take(**chunk)); !written)
        co_return written;
      // The next chunk is received into this one's memory, which is still warm from the write.
      response->recycle(std::move(**chunk));
    }
    if (auto synced = co_await runtime.blocking([&] { return part.sync(); }); !synced)
      co_return synced;
    // A flush of an earlier try may have failed on data that this try's descriptor is not told of.
    if (const auto failed = manager.part_flushes()->failure(part_path))
      co_return unexpected(AppError::io(api::os_error_text(*failed)));
    if (overflow)
      co_return unexpected(incomplete(received, *total));
    if (total && writer.done != *total)
      co_return unexpected(incomplete(writer.done, *total));
    co_return co_await finish_download(manager, part_path, file->local_path(), id,
                                       total.value_or(writer.done));
  }
}

runtime::Task<api::Result<Ok>> finish_download(DownloadManager& manager,
                                               std::filesystem::path part_path,
                                               std::filesystem::path local_path, std::uint64_t id,
                                               std::uint64_t expected) {
  // One blocking step from the size check to the item's "done", so that an abort (which takes
  // effect only after it) never leaves a moved file behind an item that is not done.
  auto finish = [&]() -> api::Result<Ok> {
    int error_number = 0;
    const std::optional<std::uint64_t> size = stat_size(part_path, error_number);
    if (!size)
      return unexpected(AppError::io(api::os_error_text(error_number)));
    if (*size != expected)
      return unexpected(AppError::io("Grössenprüfung fehlgeschlagen (" + std::to_string(*size) +
                                     " statt " + std::to_string(expected) + " Bytes)"));
    const bool may_replace = manager.with_queue([&](DownloadQueue& queue) {
      const DownloadItem* item = queue.find(id);
      return item != nullptr && item->may_replace;
    });
    std::filesystem::path target = local_path;
    if (may_replace) {
      if (auto moved = move_replacing(part_path, target); !moved)
        return moved;
    } else {
      // Someone saved a file under the name since it was queued: it stays, and the download
      // takes the next free number. The numbers only go up, so a name that a status query
      // cannot see (a dangling link) is passed, not tried again.
      for (std::uint64_t n = 0;;) {
        auto moved = move_without_replacing(part_path, target);
        if (!moved)
          return unexpected(std::move(moved).error());
        if (*moved == MoveResult::moved)
          break;
        target = manager.with_queue(
            [&](DownloadQueue& queue) { return unique_local_path(local_path, queue, n + 1, &n); });
      }
    }
    platform::sync_folder(target.parent_path());
    manager.with_queue([&](DownloadQueue& queue) {
      if (DownloadItem* item = queue.find(id)) {
        if (target != local_path)
          queue.set_file(*item,
                         std::make_shared<const DownloadFile>(item->file->remote_path(), target));
        item->done = expected;
        item->total = expected;
        item->speed = 0;
        item->error.reset();
        item->task = {};
        queue.set_state(*item, DownloadState::Done);
      }
      queue.changed = true;
    });
    return Ok{};
  };
  co_return co_await manager.runtime().blocking(finish);
}

runtime::Task<void> download_worker(std::shared_ptr<DownloadManager> manager, std::uint64_t id,
                                    PathLease lease) {
  // The lease lives in this frame, so it is given up only when the coroutine has fully ended.
  static_cast<void>(lease);
  std::uint32_t retries = 0;
  api::Result<Ok> result = Ok{};
  for (;;) {
    try {
      result = co_await download_attempt(*manager, id);
    } catch (const std::exception& e) {
      if (runtime::is_abort(std::current_exception()))
        throw;
      result = unexpected(AppError::other(e.what()));
    }
    // A try can end without passing another wait (a session cleared by a logout fails the
    // request at once): an abort that came meanwhile still stops the worker here.
    co_await runtime::throw_if_aborted();
    if (result || !is_retryable(result.error()) || retries >= kMaxRetries)
      break;
    ++retries;
    const std::string notice = "Verbindung unterbrochen, Versuch " + std::to_string(retries) + "/" +
                               std::to_string(kMaxRetries) + " …";
    downloads_update_item(*manager, id, [&](DownloadItem& item, DownloadQueue&) {
      item.speed = 0;
      item.error = notice;
    });
    co_await runtime::sleep(std::chrono::seconds(1u << retries), manager->clock());
  }
  if (!result) {
    const std::string text = api::app_error_display(result.error());
    downloads_update_item(*manager, id, [&](DownloadItem& item, DownloadQueue& queue) {
      // A pause, cancel or logout that came while the failure was on its way has already set
      // the item's state and aborted this worker; its failure (often the cleared session's
      // "Nicht angemeldet.") must not overwrite that.
      if (item.state != DownloadState::Running)
        return;
      item.task = {};
      item.speed = 0;
      item.error = text;
      queue.set_state(item, DownloadState::Error);
    });
  }
  downloads_pump(*manager);
}

}  // namespace quenbar::downloads
