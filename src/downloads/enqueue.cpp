#include "downloads/enqueue.hpp"

#include <deque>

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
  std::size_t folders = 0;
  for (const EnqueueItem& item : items) {
    if (item.path == "/Upload")
      continue;
    std::filesystem::path local = folder / sanitize_file_name(remote_base_name(item.path));
    if (!item.is_dir) {
      files.push_back(RemoteFile{item.path, std::move(local), item.size});
      continue;
    }
    std::deque<PendingFolder> pending;
    pending.push_back(PendingFolder{item.path, std::move(local), 0});
    while (!pending.empty()) {
      PendingFolder current = std::move(pending.front());
      pending.pop_front();
      if (++folders > limits.folders)
        co_return unexpected(api::AppError::other(
            "Zu viele Ordner (mehr als " + std::to_string(limits.folders) + "): " + item.path));
      auto entries = co_await api.list_remote_dir(current.remote_path);
      if (!entries) {
        if (entries.error().kind() == api::AppErrorKind::Forbidden)
          continue;
        co_return unexpected(std::move(entries).error());
      }
      auto created = co_await create_folders_async(runtime, current.local_path);
      if (!created)
        co_return unexpected(std::move(created).error());
      const bool new_folder = *created;
      for (api::DirEntry& entry : *entries) {
        if (!is_walkable_name(entry.name))
          continue;
        std::string remote = child_remote_path(current.remote_path, entry.name);
        std::filesystem::path child_local = current.local_path / sanitize_file_name(entry.name);
        if (entry.is_dir) {
          if (current.depth + 1 > limits.depth)
            co_return unexpected(api::AppError::other("Ordner zu tief verschachtelt (mehr als " +
                                                      std::to_string(limits.depth) +
                                                      " Ebenen): " + remote));
          pending.push_back(
              PendingFolder{std::move(remote), std::move(child_local), current.depth + 1});
        } else {
          files.push_back(
              RemoteFile{std::move(remote), std::move(child_local), entry.size, new_folder});
        }
      }
    }
  }
  co_return files;
}

runtime::Task<api::Result<std::uint64_t>> downloads_enqueue(
    std::shared_ptr<DownloadManager> manager, std::vector<EnqueueItem> items,
    std::filesystem::path folder) {
  const std::uint64_t epoch =
      manager->with_queue([](DownloadQueue& queue) { return queue.session_epoch; });
  if (auto created = co_await create_folders_async(manager->runtime(), folder); !created)
    co_return unexpected(std::move(created).error());
  auto files = co_await collect_remote_files(manager->api(), manager->runtime(), items, folder);
  if (!files)
    co_return unexpected(std::move(files).error());
  // The items' fixed parts and the status queries of their paths come before the lock, so that
  // the locked step is only the rule: queueing 100,000 files holds the list for milliseconds,
  // not for 100,000 system calls. A file that appears in between is kept safe by the finishing
  // step, which never replaces a file unless the rule is "replace".
  std::vector<std::shared_ptr<const DownloadFile>> prepared;
  std::vector<bool> exists;
  auto prepare = [&] {
    prepared.reserve(files->size());
    exists.reserve(files->size());
    for (RemoteFile& file : *files) {
      // A folder this enqueue has just made holds no file yet: no system call for those.
      exists.push_back(!file.in_new_folder && path_exists(file.local_path));
      prepared.push_back(
          std::make_shared<const DownloadFile>(std::move(file.remote_path), file.local_path));
    }
  };
  co_await manager->runtime().blocking(prepare);
  const bool added = manager->with_queue([&](DownloadQueue& queue) {
    // A logout came while the files were collected: nothing may start without a session.
    if (queue.session_epoch != epoch)
      return false;
    queue.items.reserve(queue.items.size() + prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      DownloadItem item;
      item.id = queue.next_id++;
      item.total = (*files)[i].size;
      item.file = std::move(prepared[i]);
      const bool conflict = exists[i] || queue.path_is_active(item.file->local_key());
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
  co_return static_cast<std::uint64_t>(files->size());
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
