// Asio's choice of allocator must not depend on the order of a file's includes: the runtime's
// frames are allocated in one file and freed in another.

#include <gtest/gtest.h>

#include "asio_memory_choice.hpp"

namespace quenbar::testing {
namespace {

TEST(AsioMemory, EveryFileAllocatesAndFreesTheSameWay) {
  EXPECT_EQ(asio_uses_aligned_alloc_when_read_first(), asio_uses_aligned_alloc_when_read_later());
}

}  // namespace
}  // namespace quenbar::testing
