#pragma once

// The "items" argument of "enqueue": a JSON array of EnqueueItem records. A record is an object
// with "path" (string) and "isDir" (boolean), both required, and "size" (unsigned 64-bit,
// optional, 0 when absent), other keys ignored; or an array of two or three elements in the
// order path, isDir, size. The first element that does not decode refuses the whole argument,
// with a reason that names the element and the record ("struct EnqueueItem").

#include <string>
#include <vector>

#include "downloads/enqueue_item.hpp"
#include "lib/command_args.hpp"

namespace quenbar::app {

Argument<std::vector<downloads::EnqueueItem>> enqueue_items(const CommandArguments& args,
                                                            std::string_view key);

}  // namespace quenbar::app
