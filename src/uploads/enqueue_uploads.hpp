#pragma once

// "enqueue_uploads": walks the dropped paths, checks every file found and queues the ones that
// pass under one new batch id. A file chosen directly that fails stays in the list as Rejected
// with its reason; a failing file found inside a dropped folder is only counted as skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "uploads/folder_walk.hpp"
#include "uploads/upload_manager.hpp"

namespace quenbar::uploads {

struct EnqueueUploadsReply {
  std::uint64_t accepted = 0;  // files queued by the call
  std::uint64_t skipped = 0;   // refused files found inside dropped folders

  friend bool operator==(const EnqueueUploadsReply&, const EnqueueUploadsReply&) = default;
};

// Adds the walked files of one batch to the list, under the list lock, reading each file's
// length there (0 when it cannot be read). Accepted files of the batch whose names coincide
// (two dropped "Album" folders, "a:b.mp3" beside "a?b.mp3") would overwrite each other on the
// server: the later ones get " (n)" before their extension, n from 1 up to the first free name.
// Neither pumps nor emits.
EnqueueUploadsReply enqueue_uploads(UploadManager& manager, const std::vector<UploadFile>& files,
                                    const std::string& batch_id);

// The whole command: the walk of every path in order (before the lock is taken; paths holding a
// NUL byte are left out, as the system would cut them short), one new batch id, enqueue_uploads,
// then the pump, which emits also when nothing was added. Replies the JSON text
// {"accepted", "skipped"}; never fails.
std::string enqueue_uploads_command(UploadManager& manager, const std::vector<std::string>& paths);

// The reply's JSON text.
std::string enqueue_uploads_reply_json(const EnqueueUploadsReply& reply);

}  // namespace quenbar::uploads
