/*
 * Turns dropped paths into entries of the upload list. The command walks the paths into a flat
 * file list first, then adds that list in a single locked section, so the entries of one batch
 * stand together. Each file is either skipped, kept as Rejected or queued under a name unique
 * within the batch. The pump runs last, once the lock is free again.
 */
#include "uploads/enqueue_uploads.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "uploads/batch_id.hpp"
#include "uploads/upload_rules.hpp"

namespace quenbar::uploads {

namespace {

// The file's length, following links; 0 when it cannot be read.
std::uint64_t file_length(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// `name`, or the first "stem (n).ext" from n = 1 that the batch has not used yet. The
// extension is what follows the file name's last dot, so the renamed file passes the same
// checks.
std::string unused_name(const std::string& name, const std::unordered_set<std::string>& used) {
  if (!used.contains(name))
    return name;
  const std::size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "v1.0/readme" has no extension and becomes
  // "v1.0/readme (1)". With "Album/a.mp3" taken, the stem is "Album/a" and the result "Album/a
  // (1).mp3".
  const std::size_t file_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < file_start)
    dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  // Ends because the set is finite, so some number is still free.
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!used.contains(candidate))
      return candidate;
  }
}

}  // namespace

EnqueueUploadsReply enqueue_uploads(UploadManager& manager, const std::vector<UploadFile>& files,
                                    const std::string& batch_id) {
  return manager.with_list([&](UploadList& list) {
    EnqueueUploadsReply reply;
    std::unordered_set<std::string> used_names;
    for (const UploadFile& file : files) {
      const std::uint64_t size = file_length(file.local_path);
      std::optional<std::string> reason = check_upload_file(file.relative_name);
      // The walk adds a slash for each folder level, so a name without one belongs to a path that
      // was itself a file.
      const bool inside_folder = file.relative_name.find('/') != std::string::npos;
      if (reason && inside_folder) {
        ++reply.skipped;
        continue;
      }
      UploadEntry entry;
      // Skipped files have already left the loop, so they use up no id.
      entry.item.id = list.next_id++;
      entry.item.size = size;
      entry.local_path = file.local_path;
      entry.batch_id = batch_id;
      if (reason) {
        entry.item.name = file.relative_name;
        entry.item.state = UploadState::Rejected;
        entry.item.message = std::move(reason);
      } else {
        ++reply.accepted;
        entry.item.name = unused_name(file.relative_name, used_names);
        // The name after renaming is stored, so a third "a.mp3" finds "a (1).mp3" taken and gets
        // "a (2).mp3". Rejected names reserve nothing, as those files are not sent.
        used_names.insert(entry.item.name);
      }
      list.entries.push_back(std::move(entry));
    }
    return reply;
  });
}

std::string enqueue_uploads_command(UploadManager& manager, const std::vector<std::string>& paths) {
  std::vector<UploadFile> files;
  for (const std::string& path : paths) {
    if (path.find('\0') != std::string::npos)
      continue;
    collect_files_recursive(path, upload_root_name(path), files);
  }
  const std::string batch = new_batch_id();
  const EnqueueUploadsReply reply = enqueue_uploads(manager, files, batch);
  uploads_pump(manager);
  return enqueue_uploads_reply_json(reply);
}

std::string enqueue_uploads_reply_json(const EnqueueUploadsReply& reply) {
  return "{\"accepted\":" + std::to_string(reply.accepted) +
         ",\"skipped\":" + std::to_string(reply.skipped) + "}";
}

}  // namespace quenbar::uploads
