#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_health.h"
#include "loss_model.h"
#include "sim_options.h"

using namespace headset_sim;

namespace {

using Clock = FrameHealth::Clock;
using namespace std::chrono_literals;

// One letter a unit, 10 ms apart: K complete IDR, P complete P-frame,
// k an IDR with a fragment lost, x a P-frame with a fragment lost, '-' a
// unit of which nothing arrived.
FrameHealthReport Judge(const std::string& units, uint32_t refresh_period, uint32_t* lost_seen = nullptr) {
  FrameHealth health(refresh_period);
  const auto t0 = Clock::time_point{} + 100s;
  uint32_t lost = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const char c = units[i];
    if (c == '-') continue;
    lost += health.on_fragment(uint32_t(i), c == 'K' || c == 'k', t0 + i * 10ms);
    if (c == 'K' || c == 'P') health.on_complete(uint32_t(i));
  }
  // A last unit that is not judged, as the next one would begin.
  lost += health.on_fragment(uint32_t(units.size()), false, t0 + units.size() * 10ms);
  if (lost_seen != nullptr) *lost_seen = lost;
  FrameHealthReport r = health.report();
  return r;
}

}  // namespace

TEST(FrameHealth, FramesShownAndDamagedRuns) {
  struct Case {
    const char* name;
    std::string units;
    uint32_t refresh_period;
    uint64_t shown, damaged, lost, runs;
    double longest_ms;
  };
  const Case cases[] = {
      {"nothing lost", "KPPPPPPP", 0, 8, 0, 0, 1, 0},  // the trailing unit has no end yet
      {"a loss damages until the next IDR", "KPPxPPPKPP", 0, 6, 3, 1, 2, 40},
      {"a lost IDR too", "KPPkPPKP", 0, 5, 2, 1, 2, 30},
      // A run's time counts from its first unit that arrived at all.
      {"a unit never seen", "KPP-PPKP", 0, 5, 2, 1, 2, 20},
      // Waves of 4 from the IDR at 0 begin at 4, 8, 12: a loss at 5 is healed
      // at the end of the wave of 8, at 11.
      {"the wave after the loss heals it", "KPPPPxPPPPPPPP", 4, 8, 5, 1, 2, 60},
      {"a loss just before a wave: that wave heals it", "KPPxPPPPP", 4, 5, 3, 1, 2, 40},
      {"the loss on a wave's first frame waits for the next wave", "KPPPxPPPPPPPP", 4, 6, 6, 1, 2, 70},
      {"without the period only an IDR heals", "KPPPPxPPPPPPPP", 0, 5, 8, 1, 1, 90},
      {"an IDR before the wave heals sooner", "KPPPPxPKPPPPPP", 4, 12, 1, 1, 2, 20},
      {"waves count from the last IDR", "KPKPPxPPPPPPPP", 4, 10, 3, 1, 2, 40},
  };
  for (const Case& c : cases) {
    const FrameHealthReport r = Judge(c.units, c.refresh_period);
    EXPECT_EQ(r.frames, c.units.size() + 1) << c.name;
    EXPECT_EQ(r.shown, c.shown) << c.name;
    EXPECT_EQ(r.damaged, c.damaged) << c.name;
    EXPECT_EQ(r.lost, c.lost + 1) << c.name << " (and the trailing unit)";
    EXPECT_EQ(r.damaged_runs, c.runs) << c.name;
    EXPECT_DOUBLE_EQ(r.longest_damaged_ms, c.longest_ms) << c.name;
  }
}

TEST(FrameHealth, LossesAreSeenWhenTheNextUnitBegins) {
  uint32_t lost = 0;
  Judge("KPxP--PkP", 0, &lost);
  EXPECT_EQ(lost, 4u) << "x, the two never seen and k";
  Judge("KPPP", 0, &lost);
  EXPECT_EQ(lost, 0u);
}

TEST(LossModel, DropsTheShareAskedForTheSameForTheSameSeed) {
  struct Case {
    double percent;
    uint64_t seed;
  };
  for (Case c : {Case{0, 1}, Case{2, 1}, Case{2, 7}, Case{10, 3}, Case{100, 1}}) {
    LossModel a(c.percent, c.seed), b(c.percent, c.seed);
    std::vector<bool> first, second;
    for (int i = 0; i < 100000; ++i) {
      first.push_back(a.drop());
      second.push_back(b.drop());
    }
    EXPECT_EQ(first, second) << c.percent;
    EXPECT_NEAR(double(a.dropped()) / 1000.0, c.percent, 0.2 + c.percent * 0.05) << c.percent;
  }
  LossModel a(2, 1), b(2, 2);
  int differ = 0;
  for (int i = 0; i < 10000; ++i) differ += a.drop() != b.drop();
  EXPECT_GT(differ, 0) << "another seed drops other fragments";
}

TEST(LossModel, Options) {
  const auto r = parse_options({"--loss", "2.5", "--loss-seed", "42", "--idr-on-loss", "--refresh-period", "12"});
  ASSERT_TRUE(r.options.has_value()) << r.error;
  EXPECT_EQ(r.options->loss.percent, 2.5);
  EXPECT_EQ(r.options->loss.seed, 42u);
  EXPECT_TRUE(r.options->loss.idr_on_loss);
  EXPECT_EQ(r.options->loss.refresh_period, 12u);
  const auto d = parse_options({});
  EXPECT_EQ(d.options->loss.percent, 0);
  EXPECT_FALSE(d.options->loss.idr_on_loss);
  for (const auto& args : std::vector<std::vector<std::string>>{{"--loss", "-1"}, {"--loss", "101"},
                                                                 {"--loss", "x"}, {"--loss-seed", "1.5"},
                                                                 {"--loss-seed", "-3"}, {"--refresh-period", "2x"}}) {
    EXPECT_FALSE(parse_options(args).options.has_value()) << args[0] << " " << args[1];
  }
}
