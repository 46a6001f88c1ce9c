// The display latency estimate: the median of the last second's
// submit-to-sent times plus the headset's share, refreshed once a second;
// a second without frames keeps the last median.
#include <gtest/gtest.h>

#include <tav/tav_stream.h>

#include "frame/display_time_estimate.h"

namespace tavrel::testing {
namespace {

constexpr int64_t kMs = 1'000'000;

void Add(TavTimingCounts* counts, double ms, uint32_t times) { counts->counts[tav_timing_bucket(ms)] += times; }
// What the counters keep of a duration: its bucket's middle.
double Kept(double ms) { return tav_timing_bucket_ms(tav_timing_bucket(ms)); }

TEST(DisplayTimeEstimate, FollowsTheMedianOfEachSecond) {
  DisplayTimeEstimate estimate(20 * kMs);
  TavTimingCounts counts{};
  struct Step {
    const char* name;
    int64_t at_ms;
    double frame_ms;  // added this many times before the step: 0 none
    uint32_t frames;
    double expected_ms;
  };
  const Step steps[] = {
      {"first reading: the headset's share alone", 0, 0, 0, 20.0},
      {"inside the first second", 500, 30.0, 10, 20.0},
      {"a second: the median of its frames", 1000, 90.0, 5, 20.0 + Kept(30.0)},
      {"the next second, slower frames", 2000, 90.0, 20, 20.0 + Kept(90.0)},
      {"a second without frames keeps it", 3100, 0, 0, 20.0 + Kept(90.0)},
      {"faster again", 4200, 12.0, 30, 20.0 + Kept(12.0)},
  };
  for (const Step& s : steps) {
    if (s.frames > 0) Add(&counts, s.frame_ms, s.frames);
    const int64_t got = estimate.Update(s.at_ms * kMs, &counts);
    EXPECT_NEAR(double(got) / kMs, s.expected_ms, 0.01) << s.name;
    EXPECT_EQ(got, estimate.EstimateNs()) << s.name;
  }
  // Unreadable counters leave the estimate where it is.
  EXPECT_NEAR(double(estimate.Update(9000 * kMs, nullptr)) / kMs, 20.0 + Kept(12.0), 0.01);
}

}  // namespace
}  // namespace tavrel::testing
