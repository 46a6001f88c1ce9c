#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "frame/encoder_pace.h"
#include "frame/frame_pacer.h"
#include "frame/in_flight_gate.h"
#include "frame/pacing_settings.h"

namespace tavrel {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kPanel = 11'111'111;  // 1e9 / 90
constexpr int64_t kBase90 = 11'111'111;

EnvLookup Env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// An application whose frames keep it busy for busy_ns between the return of
// one wait and the entry of the next; returns the last period chosen.
int64_t RunFrames(FramePacer& pacer, int frames, int64_t busy_ns, int64_t* clock, int64_t base = kBase90) {
  int64_t period = 0;
  for (int i = 0; i < frames; ++i) {
    *clock += busy_ns;
    period = pacer.PacedPeriod(*clock, base, 90);
    *clock += std::max<int64_t>(0, period - busy_ns);  // the sleep to the slot
    pacer.NoteWake(*clock);
  }
  return period;
}

TEST(PacingSettings, ParsesTheTunables) {
  struct Case {
    std::map<std::string, std::string> env;
    bool adaptive, quantize;
    int64_t panel, force, inflight;
    bool encoder_pace = true;
  };
  const Case cases[] = {
      {{}, true, true, 90, 1, 0},
      {{{"KEST_ADAPTIVE_PACE", "0"}, {"KEST_PACE_QUANTIZE", "0x"}}, false, false, 90, 1, 0},
      {{{"KEST_PANEL_HZ", "120"}, {"KEST_PACE_FORCE_MULT", "2"}, {"KEST_MAX_INFLIGHT", "3"}}, true, true, 120, 2, 3},
      {{{"KEST_PANEL_HZ", "29"}, {"KEST_PACE_FORCE_MULT", "0"}, {"KEST_MAX_INFLIGHT", "12"}}, true, true, 90, 0, 8},
      {{{"KEST_PANEL_HZ", "241"}, {"KEST_PACE_FORCE_MULT", "9"}, {"KEST_MAX_INFLIGHT", "-1"}}, true, true, 90, 0, 0},
      {{{"KEST_PACE_FORCE_MULT", "text"}}, true, true, 90, 0, 0},
      {{{"KEST_ENCODER_PACE", "0"}}, true, true, 90, 1, 0, false},
      {{{"KEST_ENCODER_PACE", "1"}}, true, true, 90, 1, 0, true},
  };
  for (const Case& c : cases) {
    PacingSettings s = ParsePacingSettings(Env(c.env));
    EXPECT_EQ(s.encoder_pace, c.encoder_pace);
    EXPECT_EQ(s.adaptive, c.adaptive);
    EXPECT_EQ(s.quantize, c.quantize);
    EXPECT_EQ(s.panel_hz, c.panel);
    EXPECT_EQ(s.force_multiple, c.force);
    EXPECT_EQ(s.max_inflight, c.inflight);
  }
}

TEST(FramePacer, BusyAverageIsAnExponentialAverageOfInRangeSamples) {
  PacingSettings settings;
  settings.quantize = false;
  FramePacer pacer(settings);
  EXPECT_EQ(pacer.PacedPeriod(1000, kBase90, 90), kBase90);  // no wake recorded yet
  pacer.NoteWake(1000);
  pacer.PacedPeriod(1000 + 4 * kMs, kBase90, 90);
  EXPECT_EQ(pacer.BusyAverage(), 4 * kMs);  // the first sample is taken as is
  pacer.NoteWake(10 * kMs);
  pacer.PacedPeriod(10 * kMs + 14 * kMs, kBase90, 90);
  EXPECT_EQ(pacer.BusyAverage(), 4 * kMs + (10 * kMs) / 10);
  pacer.NoteWake(100 * kMs);
  pacer.PacedPeriod(100 * kMs + 200 * kMs, kBase90, 90);  // above 99.999 ms: ignored
  EXPECT_EQ(pacer.BusyAverage(), 5 * kMs);
  pacer.NoteWake(400 * kMs);
  pacer.PacedPeriod(400 * kMs + 2 * kMs, kBase90, 90);  // a drop: truncation toward zero
  EXPECT_EQ(pacer.BusyAverage(), 5 * kMs + (2 * kMs - 5 * kMs) / 10);
}

TEST(FramePacer, UnquantisedPeriodCoversTheBusyTimePlusASixteenth) {
  PacingSettings settings;
  settings.quantize = false;
  FramePacer pacer(settings);
  int64_t clock = 1;
  pacer.NoteWake(clock);
  int64_t period = RunFrames(pacer, 200, 15 * kMs, &clock);
  int64_t average = pacer.BusyAverage();
  EXPECT_EQ(period, average + average / 16);
  FramePacer light(settings);
  clock = 1;
  light.NoteWake(clock);
  EXPECT_EQ(RunFrames(light, 50, 2 * kMs, &clock), kBase90);
}

TEST(FramePacer, AdaptiveMultipleFollowsTheBusyTimeAndOnlyRisesAfterLongStability) {
  PacingSettings settings;
  settings.force_multiple = 0;
  FramePacer pacer(settings);
  int64_t clock = 1;
  pacer.NoteWake(clock);
  // 15 ms x 17/16 = 15.9 ms needs two panel periods.
  EXPECT_EQ(RunFrames(pacer, 100, 15 * kMs, &clock), 2 * kPanel);
  EXPECT_EQ(pacer.Multiple(), 2);
  // Long stability ...
  RunFrames(pacer, 600, 15 * kMs, &clock);
  EXPECT_GE(pacer.StableCount(), 600);
  // ... then a drop to 5 ms keeps multiple 2.
  EXPECT_EQ(RunFrames(pacer, 300, 5 * kMs, &clock), 2 * kPanel);
  EXPECT_LT(pacer.BusyAverage(), 6 * kMs);
  // Without the long stability a drop brings it back to 1.
  FramePacer fresh(settings);
  clock = 1;
  fresh.NoteWake(clock);
  RunFrames(fresh, 100, 15 * kMs, &clock);
  EXPECT_EQ(RunFrames(fresh, 100, 5 * kMs, &clock), kPanel);
}

TEST(FramePacer, ForcedMultiplePinsThePeriodOnceBusyTimeIsKnown) {
  PacingSettings settings;
  settings.force_multiple = 2;
  FramePacer pacer(settings);
  EXPECT_EQ(pacer.PacedPeriod(1, kBase90, 90), kBase90);  // average still 0
  int64_t clock = 1;
  pacer.NoteWake(clock);
  EXPECT_EQ(RunFrames(pacer, 5, 1 * kMs, &clock), 22'222'222);
  EXPECT_EQ(RunFrames(pacer, 5, 30 * kMs, &clock), 22'222'222);  // pinned, whatever the load
  settings.force_multiple = 1;
  FramePacer one(settings);
  clock = 1;
  one.NoteWake(clock);
  EXPECT_EQ(RunFrames(one, 20, 3 * kMs, &clock), kPanel);
}

TEST(FramePacer, NonAdaptivePacingUsesTheStreamRate) {
  PacingSettings settings;
  settings.adaptive = false;
  FramePacer pacer(settings);
  int64_t clock = 1;
  pacer.NoteWake(clock);
  EXPECT_EQ(RunFrames(pacer, 10, 3 * kMs, &clock, 1'000'000'000 / 60), 16'666'666);
  EXPECT_EQ(pacer.BusyAverage(), 0);
}

TEST(FramePacer, QuantisationUsesThePanelRate) {
  PacingSettings settings;
  settings.force_multiple = 0;
  settings.panel_hz = 120;
  FramePacer pacer(settings);
  int64_t clock = 1;
  pacer.NoteWake(clock);
  // 10 ms busy -> 10.6 ms needs two 8.33 ms panel periods.
  EXPECT_EQ(RunFrames(pacer, 100, 10 * kMs, &clock), 2 * (1'000'000'000 / 120));
}

TEST(FramePacer, SleepCompensationLearnsTheOvershootWithinBounds) {
  FramePacer pacer(PacingSettings{});
  EXPECT_EQ(pacer.SleepFor(5 * kMs), 5 * kMs);
  for (int i = 0; i < 100; ++i) pacer.NoteSleepEnd(0, 200'000);  // always 0.2 ms late
  EXPECT_NEAR(static_cast<double>(pacer.OversleepAverage()), 200'000.0, 2'000.0);
  EXPECT_NEAR(static_cast<double>(pacer.SleepFor(5 * kMs)), 4'800'000.0, 2'000.0);
  for (int i = 0; i < 100; ++i) pacer.NoteSleepEnd(0, 50 * kMs);  // a stalled machine
  EXPECT_EQ(pacer.OversleepAverage(), 2 * kMs);
  for (int i = 0; i < 200; ++i) pacer.NoteSleepEnd(1 * kMs, 0);  // early wakes never go negative
  EXPECT_EQ(pacer.OversleepAverage(), 0);
  EXPECT_EQ(pacer.SleepFor(-5), 0);
}

// A sleeper on a simulated clock that always wakes a fixed time late.
int64_t g_sim_clock = 0;
int64_t g_sim_overshoot = 0;
int64_t SimulatedSleep(int64_t ns) {
  g_sim_clock += ns + g_sim_overshoot;
  return g_sim_clock;
}

// The wake-to-wake loop of xrWaitFrame on a clock whose sleeps overshoot:
// the learned compensation brings the mean period back to the paced one.
TEST(FramePacer, PacedSleepsAverageToThePeriodDespiteOvershoot) {
  const int64_t period = 1'000'000'000 / 90;
  struct Case {
    int64_t overshoot_ns;
    int64_t busy_ns;
  } cases[] = {{0, 3 * kMs}, {60'000, 3 * kMs}, {200'000, 1 * kMs}, {1'500'000, 5 * kMs}};
  for (const Case& c : cases) {
    FramePacer pacer(PacingSettings{});
    g_sim_clock = 1'000 * kMs;
    g_sim_overshoot = c.overshoot_ns;
    int64_t reference = g_sim_clock;
    int64_t first_measured = 0;
    constexpr int kFrames = 400, kSettle = 100;
    for (int frame = 0; frame < kFrames; ++frame) {
      g_sim_clock += c.busy_ns;  // the application's work between waits
      int64_t now = g_sim_clock;
      if (now - reference < period) now = pacer.PacedSleep(now, period - (now - reference), &SimulatedSleep);
      reference = now;
      if (frame == kSettle) first_measured = now;
    }
    const double mean = static_cast<double>(reference - first_measured) / (kFrames - 1 - kSettle);
    EXPECT_NEAR(mean, static_cast<double>(period), period * 0.0005) << "overshoot " << c.overshoot_ns;
  }
  // Nothing left to sleep: no sleep, nothing learned.
  FramePacer pacer(PacingSettings{});
  g_sim_clock = 5 * kMs;
  EXPECT_EQ(pacer.PacedSleep(7, 0, &SimulatedSleep), 7);
  EXPECT_EQ(g_sim_clock, 5 * kMs);
  EXPECT_EQ(pacer.OversleepAverage(), 0);
}

TEST(InFlightGate, TimesOutWhenNoFrameEndsAndOpensWhenOneDoes) {
  InFlightGate gate;
  EXPECT_TRUE(gate.WaitForSlot(1, std::chrono::milliseconds(0)));
  gate.NoteFrameWaited();
  EXPECT_FALSE(gate.WaitForSlot(1, std::chrono::milliseconds(20)));  // the timeout path
  EXPECT_TRUE(gate.WaitForSlot(2, std::chrono::milliseconds(0)));
  std::thread ender([&] { gate.NoteFrameEnded(); });
  EXPECT_TRUE(gate.WaitForSlot(1, std::chrono::seconds(30)));
  ender.join();
  EXPECT_EQ(gate.FramesWaited(), 1u);
  EXPECT_EQ(gate.FramesEnded(), 1u);
}

// An application paced by EncoderPace alone at a 90 Hz stream and panel:
// each wait comes one paced period after the last. Runs for `seconds` with
// the encoder needing encoder_ms per frame and returns the multiples seen,
// one per frame.
std::vector<int64_t> RunEncoder(EncoderPace& pace, int64_t* clock, double seconds, int64_t encoder_ns) {
  std::vector<int64_t> seen;
  const int64_t end = *clock + static_cast<int64_t>(seconds * 1e9);
  while (*clock < end) {
    const int64_t multiple = pace.Update(*clock, encoder_ns, kBase90, kPanel);
    seen.push_back(multiple);
    *clock += std::max<int64_t>(1, multiple) * kPanel;
  }
  return seen;
}

int64_t Last(const std::vector<int64_t>& v) { return v.empty() ? -1 : v.back(); }
bool All(const std::vector<int64_t>& v, int64_t value) {
  return std::all_of(v.begin(), v.end(), [&](int64_t m) { return m == value; });
}

TEST(EncoderPace, FollowsAnEncoderThatSlowsDownAndSpeedsUp) {
  EncoderPace pace(true);
  int64_t clock = 1'000 * kMs;
  // Keeps up (8 ms for an 11.1 ms frame): nothing changes.
  EXPECT_TRUE(All(RunEncoder(pace, &clock, 3.0, 8 * kMs), 0));
  // A stall shorter than a second changes nothing either.
  EXPECT_TRUE(All(RunEncoder(pace, &clock, 0.5, 40 * kMs), 0));
  EXPECT_TRUE(All(RunEncoder(pace, &clock, 0.5, 8 * kMs), 0));
  // 40 ms a frame: after a second, four panel periods (22.5 fps).
  std::vector<int64_t> slow = RunEncoder(pace, &clock, 0.95, 40 * kMs);
  EXPECT_TRUE(All(slow, 0)) << "not before a second has passed";
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 0.2, 40 * kMs)), 4);
  // Slower still: 60 ms needs six.
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 1.5, 60 * kMs)), 6);
  // Faster: 25 ms (with a tenth to spare, 27.8 ms) fits three.
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 1.5, 25 * kMs)), 3);
  // 21 ms would fit two periods, but not with a tenth to spare: stays at three.
  EXPECT_TRUE(All(RunEncoder(pace, &clock, 2.0, 21 * kMs), 3));
  // Keeps up again: back to the normal pace.
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 1.5, 5 * kMs)), 0);
  EXPECT_EQ(pace.Multiple(), 0);
  // An encoder whose speed is unknown (no frames lately) does not hold the pace down.
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 1.5, 50 * kMs)), 5);
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 1.5, 0)), 0);
}

TEST(EncoderPace, NeverEngagesWhileTheEncoderKeepsUpOrWhenSwitchedOff) {
  struct Case {
    bool enabled;
    int64_t encoder_ns;
  } cases[] = {{true, 1 * kMs}, {true, 11 * kMs}, {true, kBase90}, {false, 40 * kMs}, {false, 500 * kMs}};
  for (const Case& c : cases) {
    EncoderPace pace(c.enabled);
    int64_t clock = 1;
    EXPECT_TRUE(All(RunEncoder(pace, &clock, 5.0, c.encoder_ns), 0))
        << "enabled " << c.enabled << " encoder " << c.encoder_ns;
  }
  // A direction that flips restarts the second: an encoder hovering around
  // the limit never settles on a change.
  EncoderPace pace(true);
  int64_t clock = 1;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(All(RunEncoder(pace, &clock, 0.6, 30 * kMs), 0));
    EXPECT_TRUE(All(RunEncoder(pace, &clock, 0.6, 5 * kMs), 0));
  }
}

TEST(EncoderPace, AtMostASecondOfPanelPeriods) {
  EncoderPace pace(true);
  int64_t clock = 1;
  EXPECT_EQ(Last(RunEncoder(pace, &clock, 8.0, 3'000 * kMs)), 90);
}

}  // namespace
}  // namespace tavrel
