// The per-source limit on repeated lines, on an injected clock.
#include <gtest/gtest.h>

#include "diag/source_throttle.h"

using namespace tavsrv;
using Clock = diag::SourceThrottle::Clock;
using std::chrono::milliseconds;

namespace {

net::IpAddress ip(int last) { return *net::IpAddress::parse("127.0.0." + std::to_string(last)); }

TEST(SourceThrottle, FewLinesPerSourceAndInAllPerWindow) {
  diag::SourceThrottle throttle({.per_source = 2, .per_window = 5, .sources = 3, .window = milliseconds(1000)});
  const Clock::time_point t0{};
  int admitted_one = 0;
  for (int i = 0; i < 100; ++i) admitted_one += throttle.admit(ip(1), t0 + milliseconds(i));
  EXPECT_EQ(admitted_one, 2);
  // Two more sources get their two lines; the fourth source is beyond the
  // remembered ones and the window's total is used up anyway.
  EXPECT_TRUE(throttle.admit(ip(2), t0 + milliseconds(200)));
  EXPECT_TRUE(throttle.admit(ip(2), t0 + milliseconds(201)));
  EXPECT_TRUE(throttle.admit(ip(3), t0 + milliseconds(202)));
  EXPECT_FALSE(throttle.admit(ip(3), t0 + milliseconds(203))) << "five lines in all per window";
  EXPECT_FALSE(throttle.admit(ip(4), t0 + milliseconds(204)));
  EXPECT_FALSE(throttle.take_held_back(t0 + milliseconds(999)).has_value()) << "reported once the window ended";
  EXPECT_EQ(throttle.take_held_back(t0 + milliseconds(1000)), 100u);  // 98 from the first source, 2 later
  EXPECT_FALSE(throttle.take_held_back(t0 + milliseconds(1001)).has_value()) << "reported once";
  EXPECT_TRUE(throttle.admit(ip(1), t0 + milliseconds(1002))) << "a new window";
}

TEST(SourceThrottle, AFloodFromManySourcesWritesABoundedNumberOfLines) {
  diag::SourceThrottle throttle;
  const Clock::time_point t0{};
  uint64_t admitted = 0, held = 0;
  // 400 sources, 10 datagrams each per 100 ms, for 10 s.
  for (int tick = 0; tick < 100; ++tick) {
    const auto now = t0 + milliseconds(100 * tick);
    for (int source = 0; source < 400; ++source)
      for (int k = 0; k < 10; ++k) admitted += throttle.admit(ip(source % 250 + 1), now);
    held += throttle.take_held_back(now).value_or(0);
  }
  held += throttle.take_held_back(t0 + std::chrono::seconds(20)).value_or(0);
  EXPECT_LE(admitted, 10u * 10u) << "at most ten lines a second";
  EXPECT_EQ(admitted + held, 100u * 400u * 10u) << "every line is either written or counted";
}

}  // namespace
