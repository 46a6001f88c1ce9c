// The client log's byte budget, on an injected clock.
#include <gtest/gtest.h>

#include "clientlog/byte_budget.h"

using tavsrv::clientlog::ByteBudget;
using std::chrono::milliseconds;

TEST(ByteBudget, OneSecondOfBurstThenTheRate) {
  ByteBudget budget(1000);
  const ByteBudget::Clock::time_point t0{};
  int passed = 0;
  for (int i = 0; i < 20; ++i) passed += budget.take(100, t0);
  EXPECT_EQ(passed, 10) << "a second's worth at once";
  EXPECT_TRUE(budget.take(100, t0 + milliseconds(50))) << "50 bytes back at 1000 bytes per second start a line";
  EXPECT_FALSE(budget.take(100, t0 + milliseconds(60))) << "the overdraft is paid back first";
  EXPECT_TRUE(budget.take(100, t0 + milliseconds(200)));
}

TEST(ByteBudget, ALongLineIsWrittenWholeAndPaidBack) {
  ByteBudget budget(1000);
  const ByteBudget::Clock::time_point t0{};
  EXPECT_TRUE(budget.take(5000, t0));
  EXPECT_FALSE(budget.take(1, t0 + milliseconds(3900)));
  EXPECT_TRUE(budget.take(1, t0 + milliseconds(4100)));
  // Over ten seconds of a flood, no more than the rate plus one burst and one line passes.
  ByteBudget flood(1000);
  uint64_t written = 0;
  for (int ms = 0; ms < 10'000; ms += 2)
    if (flood.take(24'000, t0 + milliseconds(ms))) written += 24'000;
  EXPECT_LE(written, 10'000u + 1'000u + 24'000u);
}
