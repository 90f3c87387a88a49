#pragma once

// How the shell keeps this process's own memory small while it is idle: a desktop client has
// little to compute, so its runtime gets a few worker threads rather than one per core, malloc
// keeps a few arenas rather than one per busy thread (each arena holds on to its own free
// memory), and what malloc holds free is given back to the system now and then.

#include <glib.h>

#include "platform/runtime/runtime.hpp"

namespace quenbar::shell {

// Limits malloc to a few arenas. Call it before the program starts its threads.
void limit_malloc_arenas() noexcept;

// The shell's runtime: four workers at most (the downloads' network work runs on the HTTP
// client's own threads, their file work on the blocking pool), and the blocking pool as it is.
runtime::Runtime::Options shell_runtime_options() noexcept;

// While it lives, gives the memory malloc holds free back to the system every half minute, from
// the main loop of the default context.
class MemoryTrimmer {
 public:
  MemoryTrimmer();
  MemoryTrimmer(const MemoryTrimmer&) = delete;
  MemoryTrimmer& operator=(const MemoryTrimmer&) = delete;
  ~MemoryTrimmer();

 private:
  guint source_ = 0;
};

}  // namespace quenbar::shell
