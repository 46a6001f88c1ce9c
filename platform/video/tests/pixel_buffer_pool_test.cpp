/*
 * Tests a pool of reference-counted 10-bit 4:2:0 pixel buffers. Each test builds its pool through
 * MakePool and, after each step, checks OutstandingCount and FreeCount. When an allocation
 * threshold is reached, a request is refused at once, and releasing a buffer puts it back on the
 * free list for the next request. The pool allocates its minimum count up front, and buffers
 * outlive the pool. Bad attributes yield no pool at all, and concurrent takers never hold more
 * buffers than the threshold.
 */
#include "qv/video/pixel_buffer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv::video {
namespace {

// minimum is the number of buffers the pool allocates up front. A width or height of 0 makes
// Create return null, as the refusal test shows.
std::unique_ptr<PixelBufferPool> MakePool(int minimum = 0, int width = 64, int height = 32) {
  return PixelBufferPool::Create({minimum}, {width, height, kPixelFormat420YpCbCr10BiPlanarVideoRange});
}

TEST(PixelBufferPool, ThresholdRefusesAtOnceAndFreesWithARelease) {
  for (int threshold : {1, 3, 6}) {
    // The minimum is capped at 3. For thresholds 1 and 3 every buffer handed out is prefilled; for
    // 6 the pool must allocate three more on demand before it refuses.
    auto pool = MakePool(std::min(threshold, 3));
    ASSERT_NE(pool, nullptr);
    std::vector<PixelBufferRef> out(threshold);
    for (int i = 0; i < threshold; ++i) {
      ASSERT_EQ(pool->CreatePixelBuffer({threshold}, &out[i]), VideoStatus::kOk) << i;
      ASSERT_TRUE(out[i]);
    }
    PixelBufferRef refused;
    // The refusal comes back immediately instead of waiting for a release, and it leaves the
    // output reference empty.
    EXPECT_EQ(pool->CreatePixelBuffer({threshold}, &refused), VideoStatus::kWouldExceedAllocationThreshold);
    EXPECT_FALSE(refused);
    EXPECT_EQ(pool->OutstandingCount(), threshold);

    // The pointer is saved before Reset so the next request can be checked for handing back this
    // same buffer.
    PixelBuffer* returned = out.back().get();
    out.back().Reset();
    PixelBufferRef again;
    ASSERT_EQ(pool->CreatePixelBuffer({threshold}, &again), VideoStatus::kOk);
    EXPECT_EQ(again.get(), returned) << "a returned buffer is handed out again";
    // A reused buffer starts again at one reference and carries nothing over from its previous
    // holder.
    EXPECT_EQ(again->RetainCount(), 1);
  }
}

TEST(PixelBufferPool, NoThresholdMeansNoLimitAndMinimumIsPrefilled) {
  auto pool = MakePool(3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->FreeCount(), 3);
  EXPECT_EQ(pool->OutstandingCount(), 0);
  std::vector<PixelBufferRef> out(10);
  // The overload without a threshold imposes no limit, so 10 requests succeed although only 3
  // buffers were prefilled.
  for (auto& buffer : out) ASSERT_EQ(pool->CreatePixelBuffer(&buffer), VideoStatus::kOk);
  EXPECT_EQ(pool->OutstandingCount(), 10);
  EXPECT_EQ(pool->FreeCount(), 0);
  out.clear();
  EXPECT_EQ(pool->OutstandingCount(), 0);
  // Released buffers go back to the free list instead of being freed, so FreeCount grows past the
  // minimum to all 10 (3 prefilled plus 7 made on demand).
  EXPECT_EQ(pool->FreeCount(), 10);
}

TEST(PixelBufferPool, BuffersOutliveThePool) {
  auto pool = MakePool(1);
  PixelBufferRef kept;
  ASSERT_EQ(pool->CreatePixelBuffer(&kept), VideoStatus::kOk);
  // The pool is destroyed while one of its buffers is still held.
  pool.reset();
  // Still usable; freed on its last release (ASan reports a leak or misuse).
  kept->PlaneRow(0, 31)[63] = 1;
  EXPECT_EQ(kept->Width(), 64);
  kept.Reset();
}

TEST(PixelBufferPool, RefusesAttributesThatDescribeNoBuffer) {
  // A width of 0 describes no buffer, so Create returns null.
  EXPECT_EQ(MakePool(0, 0, 16), nullptr);
  // A four-character code other than the 10-bit biplanar format is refused.
  EXPECT_EQ(PixelBufferPool::Create({}, {16, 16, FourCharCode('y', 'u', 'v', 's')}), nullptr);
  auto pool = MakePool();
  // A null output pointer is rejected with kInvalidArgument rather than dereferenced.
  EXPECT_EQ(pool->CreatePixelBuffer({2}, nullptr), VideoStatus::kInvalidArgument);
}

// Six threads each make 500 attempts against a threshold of 4, while a prefill of 2 forces further
// buffers to be created under contention.
TEST(PixelBufferPool, ConcurrentTakersNeverExceedTheThreshold) {
  constexpr int kThreshold = 4;
  auto pool = MakePool(2);
  std::atomic<int> held{0};
  std::atomic<int> most{0};
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        PixelBufferRef buffer;
        if (pool->CreatePixelBuffer({kThreshold}, &buffer) != VideoStatus::kOk) {
          ++refusals;
          continue;
        }
        const int now = ++held;
        int seen = most.load();
        // Raises most to now only if now is larger; a failed compare_exchange_weak reloads seen,
        // so the loop ends once any thread has recorded an equal or larger peak.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        buffer->PlaneRow(0, 0)[0] = std::uint16_t(i);
        // held drops before the reference releases the buffer at the end of the iteration, so held
        // never exceeds the pool's real outstanding count.
        --held;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(most.load(), kThreshold);
  EXPECT_EQ(pool->OutstandingCount(), 0);
  // A buffer is only created while fewer than kThreshold are outstanding, so no more than
  // kThreshold ever exist and the free list cannot hold more.
  EXPECT_LE(pool->FreeCount(), kThreshold);
}

}  // namespace
}  // namespace qv::video
