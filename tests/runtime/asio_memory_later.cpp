// A standard header comes before Asio here: keep it so.
#include <cstdlib>

// After the standard header.
#include <asio/detail/memory.hpp>

#include "asio_memory_choice.hpp"

namespace quenbar::testing {

bool asio_uses_aligned_alloc_when_read_later() {
  return QUENBAR_ASIO_ALIGNED_ALLOC_HERE;
}

}  // namespace quenbar::testing
