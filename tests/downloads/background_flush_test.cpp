// The flush of a part file beside its download: it never keeps the part file locked, so a
// download that is paused and resumed at once can open its part file again while a flush of the
// earlier run is still under way, and it flushes only the part file it was opened for.

#include "downloads/background_flush.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "downloads/part_file.hpp"
#include "downloads_fixture.hpp"

namespace quenbar::testing {
namespace {

using downloads::BackgroundFlush;
using downloads::PartFile;

TEST(BackgroundFlushTest, AFlushLeavesThePartFileFreeForTheNextWriter) {
  TempFolder folder;
  const auto path = folder.path() / "film.mkv.part";
  runtime::Runtime runtime;
  std::shared_ptr<BackgroundFlush> flush;
  {
    auto part = PartFile::open(path, false);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->write("written before the pause"));
    flush = BackgroundFlush::open(path, *part, std::make_shared<downloads::PartFlushes>());
    ASSERT_NE(flush, nullptr);
    flush->start(runtime);
  }
  // The first writer is gone; its flush may still hold its own descriptor.
  auto again = PartFile::open(path, true);
  ASSERT_TRUE(again) << again.error().detail();
  ASSERT_TRUE(again->write(", and after"));
  flush->start(runtime);
  runtime.shutdown();
  EXPECT_EQ(read_file(path), "written before the pause, and after");
}

TEST(BackgroundFlushTest, NoFlushWhenThePathNamesAnotherFileByNow) {
  TempFolder folder;
  const auto path = folder.path() / "film.mkv.part";
  auto part = PartFile::open(path, false);
  ASSERT_TRUE(part);
  write_file(folder.path() / "other", "another file");
  ASSERT_EQ(::rename((folder.path() / "other").c_str(), path.c_str()), 0);
  const auto flushes = std::make_shared<downloads::PartFlushes>();
  EXPECT_EQ(BackgroundFlush::open(path, *part, flushes), nullptr);
  EXPECT_EQ(BackgroundFlush::open(folder.path() / "missing.part", *part, flushes), nullptr);
}

TEST(BackgroundFlushTest, AtMostTwoFlushesRunAtATime) {
  downloads::PartFlushes flushes;
  EXPECT_TRUE(flushes.try_begin());
  EXPECT_TRUE(flushes.try_begin());
  EXPECT_FALSE(flushes.try_begin());
  flushes.end();
  EXPECT_TRUE(flushes.try_begin());
}

TEST(BackgroundFlushTest, AFailureIsKeptUntilThePartFileIsStartedAnew) {
  downloads::PartFlushes flushes;
  flushes.note_failure("/d/a.flac.part", EIO);
  flushes.note_failure("/d/a.flac.part", ENOSPC);  // the first one is told
  EXPECT_EQ(flushes.failure("/d/a.flac.part"), EIO);
  EXPECT_EQ(flushes.failure("/d/b.flac.part"), std::nullopt);
  EXPECT_EQ(flushes.take_failure("/d/a.flac.part"), EIO);
  EXPECT_EQ(flushes.failure("/d/a.flac.part"), std::nullopt);
}

}  // namespace
}  // namespace quenbar::testing
