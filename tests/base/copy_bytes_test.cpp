// Copies of transfer data: every byte lands once and in place, at the page distances that are
// copied in slices as at every other, for sizes around the slice size.

#include "platform/base/copy_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quenbar::testing {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return bytes;
}

// A source and a target whose addresses lie `distance` apart modulo the page size.
struct Buffers {
  Buffers(std::size_t size, std::size_t distance)
      : source_memory(size + 8192), target_memory(size + 8192, '#') {
    // The first page boundary after the start, so the byte before the target is ours too.
    const auto page = [](std::vector<char>& memory) {
      const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
      return memory.data() + (4096 - address % 4096);
    };
    source = page(source_memory);
    target = page(target_memory) + distance;
    const std::string bytes = pattern(size);
    std::copy(bytes.begin(), bytes.end(), source);
  }
  std::vector<char> source_memory;
  std::vector<char> target_memory;
  char* source;
  char* target;
};

TEST(CopyBytesTest, CopiesEveryByteAtEveryDistance) {
  for (const std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 16384u, 16384u + 7u}) {
    for (const std::size_t distance : {0u, 1u, 31u, 63u, 64u, 2048u}) {
      Buffers buffers(size, distance);
      platform::copy_bytes(buffers.target, buffers.source, size);
      EXPECT_EQ(std::string(buffers.target, size), pattern(size))
          << size << " bytes at distance " << distance;
      EXPECT_EQ(buffers.target[size], '#') << size << " bytes at distance " << distance;
      EXPECT_EQ(buffers.target[-1], '#') << size << " bytes at distance " << distance;
    }
  }
}

TEST(CopyBytesTest, AppendsAfterWhatTheStringHoldsWithOrWithoutRoom) {
  const std::string piece = pattern(16384 + 5);
  for (const bool room : {true, false}) {
    std::string text = "head";
    if (room)
      text.reserve(64 * 1024);
    for (int i = 0; i < 3; ++i)
      platform::append_bytes(text, piece);
    EXPECT_EQ(text, "head" + piece + piece + piece) << (room ? "with room" : "without room");
  }
}

}  // namespace
}  // namespace quenbar::testing
