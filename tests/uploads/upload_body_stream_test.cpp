// The upload body stream on small files: the chunks it reads, through both of its ways, add up
// to the file byte for byte, none is longer than 256 KiB, and the counter follows them.

#include "uploads/upload_body_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "api/api_fixture.hpp"

namespace quenbar::uploads {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return content;
}

class UploadBodyStreamTest : public ::testing::Test {
 protected:
  platform::UniqueFd open_file(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    return fd;
  }
  UploadBodyStream stream_of(const std::string& content) {
    const fs::path path = temp_.path() / ("file" + std::to_string(++files_));
    testing::write_file(path, content);
    return UploadBodyStream(runtime_, open_file(path), sent_);
  }

  runtime::Runtime runtime_{runtime::Runtime::Options{.worker_threads = 2, .blocking_threads = 2}};
  testing::TempFolder temp_;
  std::shared_ptr<SentCounter> sent_ = std::make_shared<SentCounter>(0);
  int files_ = 0;
};

// File sizes around the chunk size: empty, below, at, just above, and several chunks.
constexpr std::size_t kSizes[] = {
    0, 1, kUploadChunkSize - 1, kUploadChunkSize, kUploadChunkSize + 1, 3 * kUploadChunkSize + 5};

TEST_F(UploadBodyStreamTest, ReadsIntoTheGivenBufferAtMostOneChunkAtATime) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    sent_->store(0);
    const std::string content = pattern(size);
    auto stream = stream_of(content);
    // A buffer larger than a chunk, filled with what a previous read might have left.
    std::string buffer(4 * kUploadChunkSize, '#');
    std::string received;
    for (;;) {
      const auto got = stream.read_into(buffer);
      ASSERT_TRUE(got) << got.error();
      ASSERT_LE(*got, kUploadChunkSize);
      if (*got == 0)
        break;
      received.append(buffer, 0, *got);
      EXPECT_EQ(sent_->load(), received.size());
    }
    EXPECT_TRUE(received == content);
    // The end stays the end; the file is closed.
    const auto again = stream.read_into(buffer);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(sent_->load(), size);
  }
}

TEST_F(UploadBodyStreamTest, NextChunkGivesTheSameChunks) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    sent_->store(0);
    const std::string content = pattern(size);
    auto stream = stream_of(content);
    const std::string received =
        runtime_.block_on([](UploadBodyStream& s) -> runtime::Task<std::string> {
          std::string all;
          for (;;) {
            auto chunk = co_await s.next_chunk();
            EXPECT_TRUE(chunk) << chunk.error();
            if (!chunk || chunk->empty())
              co_return all;
            EXPECT_LE(chunk->size(), kUploadChunkSize);
            all += *chunk;
          }
        }(stream));
    EXPECT_TRUE(received == content);
    EXPECT_EQ(sent_->load(), size);
  }
}

TEST_F(UploadBodyStreamTest, AReadErrorIsTheSystemsText) {
  // A folder opens for reading, but reading it fails.
  UploadBodyStream stream(runtime_, open_file(temp_.path()), sent_);
  std::string buffer(kUploadChunkSize, '\0');
  const auto got = stream.read_into(buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Is a directory (os error 21)");
  EXPECT_EQ(sent_->load(), 0u);
}

}  // namespace
}  // namespace quenbar::uploads
