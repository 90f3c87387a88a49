// Asio comes first here, before any standard header: keep it so.
#include <asio/detail/memory.hpp>

// After Asio.
#include "asio_memory_choice.hpp"

namespace quenbar::testing {

bool asio_uses_aligned_alloc_when_read_first() {
  return QUENBAR_ASIO_ALIGNED_ALLOC_HERE;
}

}  // namespace quenbar::testing
