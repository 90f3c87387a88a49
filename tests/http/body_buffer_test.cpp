// The read-ahead of a response body between the HTTP strand and the consumer: what the consumer
// takes without waiting, when the strand must pause, and the reuse of handed-back chunks.

#include "platform/http/body_buffer.hpp"

#include <gtest/gtest.h>

namespace quenbar::testing {
namespace {

using http::detail::BodyBuffer;

constexpr std::size_t kLimit = 64;

TEST(BodyBufferTest, TakesEverythingOnlyOnceTheAskedAmountIsThere) {
  BodyBuffer buffer;
  EXPECT_FALSE(buffer.take(1));
  ASSERT_TRUE(buffer.append("abcdefghij", kLimit));
  EXPECT_FALSE(buffer.take(11));
  EXPECT_FALSE(buffer.empty());
  ASSERT_TRUE(buffer.append("k", kLimit));
  auto taken = buffer.take(11);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data, "abcdefghijk");
  EXPECT_FALSE(taken->was_full);
  EXPECT_TRUE(buffer.empty());
}

TEST(BodyBufferTest, AFullBufferRefusesMoreAndItsNextTakeTellsToResume) {
  BodyBuffer buffer;
  const std::string piece(40, 'x');
  ASSERT_TRUE(buffer.append(piece, kLimit));
  // Below the limit a piece is taken whole, even one that goes beyond it.
  ASSERT_TRUE(buffer.append(piece, kLimit));
  EXPECT_FALSE(buffer.append(piece, kLimit));
  auto taken = buffer.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data.size(), 80u);
  EXPECT_TRUE(taken->was_full);
  ASSERT_TRUE(buffer.append(piece, kLimit));
  taken = buffer.take();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->was_full);
}

TEST(BodyBufferTest, AHandedBackChunkIsFilledAgainInsteadOfNewMemory) {
  BodyBuffer buffer;
  ASSERT_TRUE(buffer.append("first", kLimit));
  auto first = buffer.take();
  ASSERT_TRUE(first);
  const char* memory = first->data.data();
  buffer.recycle(std::move(first->data));
  ASSERT_TRUE(buffer.append("second", kLimit));
  auto second = buffer.take();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data, "second");
  EXPECT_EQ(second->data.data(), memory);
}

}  // namespace
}  // namespace quenbar::testing
