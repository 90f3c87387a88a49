/*
 * Checks a token bucket that limits download speed, on a manual clock so that waits are exact. A
 * throttle call refills the bucket for the time passed, caps it at one second's worth, takes its
 * whole chunk at once and sleeps until any debt is paid off. Tests either block on a call that can
 * pass at once, or start one in the background, read its deadline and advance the clock. At 100
 * KiB/s a second is worth 102400 tokens, one per byte.
 */
#include "downloads/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/runtime/runtime.hpp"

namespace quenbar::downloads {
namespace {

using namespace std::chrono_literals;

class RateLimiterTest : public ::testing::Test {
 protected:
  // Stops the tasks while the clock still exists: clock_ is declared after runtime_ and so is
  // destroyed before it.
  ~RateLimiterTest() override { runtime_.shutdown(); }

  // Starts a throttle call and waits until it sleeps; gives its wait and its handle.
  std::pair<runtime::Duration, runtime::JoinHandle> start_sleeping(RateLimiter& limiter,
                                                                   std::uint64_t len,
                                                                   std::size_t sleepers = 1) {
    runtime::JoinHandle handle = runtime_.spawn(limiter.throttle(len));
    EXPECT_TRUE(clock_.wait_for_pending_sleeps(sleepers));
    // This is the clock's next deadline, which belongs to this call only if no other sleeper is
    // due earlier.
    return {*clock_.next_deadline() - clock_.now(), handle};
  }
  double tokens(RateLimiter& limiter) { return runtime_.block_on(limiter.tokens()); }

  runtime::Runtime runtime_{runtime::Runtime::Options{2, 1}};
  runtime::ManualClock clock_;
};

TEST_F(RateLimiterTest, UnlimitedNeverTouchesTheBucket) {
  // A rate of 0 means no limit, so three chunks of 1 GiB leave the bucket at 0 and nobody asleep.
  RateLimiter limiter(0, clock_);
  for (int i = 0; i < 3; ++i)
    runtime_.block_on(limiter.throttle(1 << 30));
  EXPECT_EQ(tokens(limiter), 0.0);
  EXPECT_EQ(clock_.pending_sleeps(), 0U);
}

TEST_F(RateLimiterTest, AFullBucketLetsAChunkPassAndTheNextOneSleepsOffItsDebt) {
  RateLimiter limiter(100, clock_);
  clock_.advance(5s);
  runtime_.block_on(limiter.throttle(16384));
  // Five seconds refill no more than one second's worth: 102400 - 16384 = 86016.
  EXPECT_EQ(tokens(limiter), 86016.0);
  auto [wait, handle] = start_sleeping(limiter, 102400);
  // 86016 - 102400 leaves a debt of 16384, which takes 16384 / 102400 = 0.16 s.
  EXPECT_EQ(wait, 160ms);
  EXPECT_EQ(tokens(limiter), -16384.0);
  clock_.advance(160ms);
  handle.wait_blocking();
}

TEST_F(RateLimiterTest, TheFirstChunkFindsTheTimeSinceStartUpRefilled) {
  RateLimiter limiter(100, clock_);
  clock_.advance(250ms);
  runtime_.block_on(limiter.throttle(1000));
  // The bucket starts empty and gains 25600 tokens in 250 ms.
  EXPECT_EQ(tokens(limiter), 0.25 * 102400 - 1000);
}

TEST_F(RateLimiterTest, TwoWorkersShareTheRateInArrivalOrder) {
  RateLimiter limiter(100, clock_);
  auto [first, first_handle] = start_sleeping(limiter, 65536);
  EXPECT_EQ(first, 640ms);
  auto [second_wait, second_handle] = start_sleeping(limiter, 65536, 2);
  static_cast<void>(second_wait);
  // The latest deadline is the second's: its own chunk after the first one's debt.
  clock_.advance(640ms);
  first_handle.wait_blocking();
  ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  // Both chunks together owe 131072 tokens, or 1.28 s, and half of that has passed.
  EXPECT_EQ(*clock_.next_deadline() - clock_.now(), 640ms);
  clock_.advance(640ms);
  second_handle.wait_blocking();
}

TEST_F(RateLimiterTest, AChunkLargerThanOneSecondsWorthSleepsOnlyForItsDebt) {
  RateLimiter limiter(100, clock_);
  clock_.advance(10s);
  auto [wait, handle] = start_sleeping(limiter, 200000);
  // The full bucket pays 102400 of the 200000; the other 97600 take 0.953125 s.
  EXPECT_EQ(wait, 953125us);
  clock_.advance(wait);
  handle.wait_blocking();
}

TEST_F(RateLimiterTest, ANewRateCapsTheAllowanceBeforeTheChunkIsTaken) {
  RateLimiter limiter(1024, clock_);
  clock_.advance(10s);
  // A chunk of 0 bytes takes nothing but still refills the bucket, here to its cap.
  runtime_.block_on(limiter.throttle(0));
  EXPECT_EQ(tokens(limiter), 1048576.0);
  limiter.set_rate(rate_from_kbps(100));
  runtime_.block_on(limiter.throttle(1000));
  EXPECT_EQ(tokens(limiter), 102400.0 - 1000);

  // Off and on again: the first throttled chunk finds at most one second's worth.
  limiter.set_rate(0);
  // Not charged, as no limit is set. The hour that follows still counts for just one second, so
  // 102400 - 2400 remain.
  runtime_.block_on(limiter.throttle(50'000'000));
  clock_.advance(1h);
  limiter.set_rate(rate_from_kbps(100));
  runtime_.block_on(limiter.throttle(2400));
  EXPECT_EQ(tokens(limiter), 100000.0);
}

TEST_F(RateLimiterTest, AnAbortedSleeperLeavesItsDebtInTheBucket) {
  RateLimiter limiter(100, clock_);
  auto [wait, handle] = start_sleeping(limiter, 102400);
  EXPECT_EQ(wait, 1s);
  handle.abort();
  handle.wait_blocking();
  EXPECT_EQ(clock_.pending_sleeps(), 0U);
  // Tokens are taken before the sleep and an abort does not return them, so later chunks wait for
  // this one too.
  EXPECT_EQ(tokens(limiter), -102400.0);
}

// The read-ahead of the running downloads follows every new rate: one slice of it, and the HTTP
// client's own read-ahead (0) without a cap.
TEST_F(RateLimiterTest, TheReadAheadBoundIsOneSliceOfTheCurrentRate) {
  struct Case {
    std::uint64_t kbps;
    std::size_t bound;
  };
  // A slice is a twentieth of a second's bytes, held between 4096 and 65536: 100 KiB/s gives
  // 102400 / 20 = 5120, 1 KiB/s is raised to 4096 and 2048 KiB/s is lowered to 65536.
  const Case cases[] = {
      {0, 0},        {1, 4096},     {80, 4096},          {100, 5120},
      {2048, 65536}, {1250, 64000}, {1ULL << 60, 65536}, {0, 0},
  };
  RateLimiter limiter(0, clock_);
  // Fetched once, before any rate is set: the same shared value must follow each later change.
  const auto bound = limiter.read_ahead_bound();
  ASSERT_TRUE(bound);
  for (const Case& c : cases) {
    limiter.set_rate(rate_from_kbps(c.kbps));
    EXPECT_EQ(bound->load(), c.bound) << c.kbps << " KiB/s";
  }
  EXPECT_EQ(RateLimiter(100, clock_).read_ahead_bound()->load(), 5120U);
}

TEST(RateFromKbps, SaturatesInsteadOfWrapping) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(rate_from_kbps(0), 0U);
  EXPECT_EQ(rate_from_kbps(100), 102400U);
  // The largest input that still fits: the product is 2^64 - 1024.
  EXPECT_EQ(rate_from_kbps((1ULL << 54) - 1), ((1ULL << 54) - 1) * 1024);
  // 2^54 × 1024 is 2^64, which would wrap to 0: no limit at all, but by accident.
  EXPECT_EQ(rate_from_kbps(1ULL << 54), kMax);
  EXPECT_EQ(rate_from_kbps(kMax), kMax);
}

}  // namespace
}  // namespace quenbar::downloads
