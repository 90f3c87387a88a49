#include "downloads/enqueue.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "downloads/local_names.hpp"
#include "downloads/part_file.hpp"
#include "settings/settings_store.hpp"
#include "settings/target_dir.hpp"

namespace quenbar::downloads {
namespace {

// Names a listing must never produce: they would leave the folder being walked, or walk it
// again.
bool is_walkable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string child_remote_path(std::string_view parent, std::string_view name) {
  while (!parent.empty() && parent.back() == '/')
    parent.remove_suffix(1);
  std::string child(parent);
  child.push_back('/');
  child.append(name);
  return child;
}

runtime::Task<api::Result<bool>> create_folders_async(runtime::Runtime& runtime,
                                                      const std::filesystem::path& folder) {
  co_return co_await runtime.blocking([&] { return create_folders(folder); });
}

// Called on the blocking pool with every collected file in collection order, one call at a
// time.
using FileSink = std::function<void(RemoteFile&&)>;

// The local part of the walk that has not run yet: the last listed folder (its local folder to
// make, its files to name) and the picked files that came after it. It runs on the blocking pool
// while the next listing is in flight, so that a walk takes hardly longer than its listings.
struct LocalStep {
  std::optional<PendingFolder> folder;
  std::vector<api::DirEntry> entries;  // the folder's listing; its folders are already queued
  std::vector<RemoteFile> picked;

  bool empty() const noexcept { return !folder && picked.empty(); }
};

// Runs the step on the calling (blocking) thread and leaves it empty.
api::Result<Ok> run_local_step(LocalStep& step, const FileSink& add) {
  if (step.folder) {
    const PendingFolder folder = *std::exchange(step.folder, std::nullopt);
    const std::vector<api::DirEntry> entries = std::exchange(step.entries, {});
    auto created = create_folders(folder.local_path);
    if (!created)
      return unexpected(std::move(created).error());
    for (const api::DirEntry& entry : entries) {
      if (entry.is_dir || !is_walkable_name(entry.name))
        continue;
      add(RemoteFile{child_remote_path(folder.remote_path, entry.name),
                     folder.local_path / sanitize_file_name(entry.name), entry.size, *created});
    }
  }
  for (RemoteFile& file : step.picked)
    add(std::move(file));
  step.picked.clear();
  return Ok{};
}

runtime::Task<api::Result<Ok>> finish_local_step(runtime::Runtime& runtime, LocalStep& step,
                                                 const FileSink& add) {
  if (step.empty())
    co_return Ok{};
  co_return co_await runtime.blocking([&] { return run_local_step(step, add); });
}

// The walk ends with `error`, once the local work before it has run as it would have run
// before, one step after the other: that work's own failure comes first.
runtime::Task<api::Result<Ok>> fail_after_local_step(runtime::Runtime& runtime, LocalStep& step,
                                                     const FileSink& add, api::AppError error) {
  auto local = co_await finish_local_step(runtime, step, add);
  if (!local)
    co_return unexpected(std::move(local).error());
  co_return unexpected(std::move(error));
}

// Lists the remote folder while the pending local step runs beside it. The local step's failure
// comes first, as it would if it had run before the listing was sent.
runtime::Task<api::Result<std::vector<api::DirEntry>>> list_beside_local_step(
    api::ApiClient& api, runtime::Runtime& runtime, std::string remote, LocalStep& step,
    const FileSink& add) {
  if (step.empty())
    co_return co_await api.list_remote_dir(std::move(remote));
  using namespace asio::experimental::awaitable_operators;
  // Named: g++ 12 destroys the temporaries of a co_await expression twice.
  auto both = api.list_remote_dir(std::move(remote)) && finish_local_step(runtime, step, add);
  auto [entries, local] = co_await std::move(both);
  if (!local)
    co_return unexpected(std::move(local).error());
  co_return std::move(entries);
}

// collect_remote_files, handing the files to `add` instead of gathering them.
runtime::Task<api::Result<Ok>> walk_remote_files(api::ApiClient& api, runtime::Runtime& runtime,
                                                 const std::vector<EnqueueItem>& items,
                                                 const std::filesystem::path& folder,
                                                 WalkLimits limits, const FileSink& add) {
  LocalStep step;
  std::size_t folders = 0;
  for (const EnqueueItem& item : items) {
    if (item.path == "/Upload")
      continue;
    std::filesystem::path local = folder / sanitize_file_name(remote_base_name(item.path));
    if (!item.is_dir) {
      step.picked.push_back(RemoteFile{item.path, std::move(local), item.size});
      continue;
    }
    std::deque<PendingFolder> pending;
    pending.push_back(PendingFolder{item.path, std::move(local), 0});
    while (!pending.empty()) {
      PendingFolder current = std::move(pending.front());
      pending.pop_front();
      if (++folders > limits.folders)
        co_return co_await fail_after_local_step(
            runtime, step, add,
            api::AppError::other("Zu viele Ordner (mehr als " + std::to_string(limits.folders) +
                                 "): " + item.path));
      auto entries = co_await list_beside_local_step(api, runtime, current.remote_path, step, add);
      if (!entries) {
        if (entries.error().kind() == api::AppErrorKind::Forbidden)
          continue;
        co_return unexpected(std::move(entries).error());
      }
      // The subfolders are queued now, so that the next listing can go out at once; the files
      // are named in the local step.
      std::optional<api::AppError> too_deep;
      for (const api::DirEntry& entry : *entries) {
        if (!entry.is_dir || !is_walkable_name(entry.name))
          continue;
        std::string remote = child_remote_path(current.remote_path, entry.name);
        if (current.depth + 1 > limits.depth) {
          too_deep = api::AppError::other("Ordner zu tief verschachtelt (mehr als " +
                                          std::to_string(limits.depth) + " Ebenen): " + remote);
          break;
        }
        pending.push_back(PendingFolder{std::move(remote),
                                        current.local_path / sanitize_file_name(entry.name),
                                        current.depth + 1});
      }
      step.folder = std::move(current);
      step.entries = std::move(*entries);
      if (too_deep)
        co_return co_await fail_after_local_step(runtime, step, add, std::move(*too_deep));
    }
  }
  co_return co_await finish_local_step(runtime, step, add);
}

}  // namespace

std::filesystem::path unique_local_path(const std::filesystem::path& path,
                                        const DownloadQueue& queue, std::uint64_t first_n,
                                        std::uint64_t* used_n) {
  const std::filesystem::path parent = path.parent_path();
  const NameSplit split = split_file_name(path.filename().native());
  for (std::uint64_t n = first_n;; ++n) {
    std::filesystem::path candidate = parent / numbered_file_name(split, n);
    if (!path_exists(candidate) && !queue.path_is_active(local_path_key(candidate.native()))) {
      if (used_n)
        *used_n = n;
      return candidate;
    }
  }
}

runtime::Task<api::Result<std::vector<RemoteFile>>> collect_remote_files(
    api::ApiClient& api, runtime::Runtime& runtime, const std::vector<EnqueueItem>& items,
    const std::filesystem::path& folder, WalkLimits limits) {
  std::vector<RemoteFile> files;
  const FileSink add = [&files](RemoteFile&& file) { files.push_back(std::move(file)); };
  auto walked = co_await walk_remote_files(api, runtime, items, folder, limits, add);
  if (!walked)
    co_return unexpected(std::move(walked).error());
  co_return files;
}

runtime::Task<api::Result<std::uint64_t>> downloads_enqueue(
    std::shared_ptr<DownloadManager> manager, std::vector<EnqueueItem> items,
    std::filesystem::path folder) {
  const std::uint64_t epoch =
      manager->with_queue([](DownloadQueue& queue) { return queue.session_epoch; });
  if (auto created = co_await create_folders_async(manager->runtime(), folder); !created)
    co_return unexpected(std::move(created).error());
  // The items' fixed parts and the status queries of their paths are made while the walk goes
  // on, before the lock, so that the locked step is only the rule: queueing 100,000 files holds
  // the list for milliseconds, not for 100,000 system calls. A file that appears in between is
  // kept safe by the finishing step, which never replaces a file unless the rule is "replace".
  struct Prepared {
    std::shared_ptr<const DownloadFile> file;
    std::uint64_t size = 0;
    bool exists = false;
  };
  std::vector<Prepared> prepared;
  const FileSink add = [&prepared](RemoteFile&& found) {
    // A folder this enqueue has just made holds no file yet: no system call for those.
    const bool exists = !found.in_new_folder && path_exists(found.local_path);
    prepared.push_back(Prepared{
        std::make_shared<const DownloadFile>(std::move(found.remote_path), found.local_path),
        found.size, exists});
  };
  auto walked =
      co_await walk_remote_files(manager->api(), manager->runtime(), items, folder, {}, add);
  if (!walked)
    co_return unexpected(std::move(walked).error());
  const bool added = manager->with_queue([&](DownloadQueue& queue) {
    // A logout came while the files were collected: nothing may start without a session.
    if (queue.session_epoch != epoch)
      return false;
    queue.items.reserve(queue.items.size() + prepared.size());
    queue.active_paths.reserve(queue.active_paths.size() + prepared.size());
    for (Prepared& entry : prepared) {
      DownloadItem item;
      item.id = queue.next_id++;
      item.total = entry.size;
      item.file = std::move(entry.file);
      const bool conflict = entry.exists || queue.path_is_active(item.file->local_key());
      item.may_replace = queue.on_conflict == settings::OnConflict::Replace;
      item.state = DownloadState::Queued;
      if (conflict && queue.on_conflict == settings::OnConflict::Skip) {
        item.state = DownloadState::Skipped;
      } else if (conflict && queue.on_conflict == settings::OnConflict::Rename) {
        item.file = std::make_shared<const DownloadFile>(
            item.file->remote_path(), unique_local_path(item.file->local_path(), queue));
      }
      queue.append(std::move(item));
    }
    queue.changed = true;
    return true;
  });
  if (!added)
    co_return unexpected(api::AppError::not_logged_in());
  downloads_pump(*manager);
  co_return static_cast<std::uint64_t>(prepared.size());
}

runtime::Task<api::Result<std::uint64_t>> enqueue_command(store::StoreService& app,
                                                          std::shared_ptr<DownloadManager> manager,
                                                          std::vector<EnqueueItem> items,
                                                          std::optional<std::string> target) {
  std::filesystem::path folder;
  if (target) {
    // The system calls would cut the path at a NUL and write somewhere else.
    if (target->find('\0') != std::string::npos)
      co_return unexpected(
          api::AppError::other("Ungültiger Zielordner (enthält ein NUL-Zeichen)."));
    folder = std::move(*target);
  } else {
    const settings::Settings settings = settings::settings_load(app);
    auto resolved = settings::target_dir_resolve(settings);
    if (!resolved)
      co_return unexpected(std::move(resolved).error());
    if (!*resolved)
      co_return unexpected(api::AppError::other("Kein Zielordner gewählt."));
    folder = std::move(**resolved);
  }
  co_return co_await downloads_enqueue(std::move(manager), std::move(items), std::move(folder));
}

}  // namespace quenbar::downloads
