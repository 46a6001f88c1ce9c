// The facade's pieces without network or encoder: configuration from the
// environment, metadata layout, keyframe decisions, the metadata ring and
// the diagnostics windows, the encode path's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ffi/encoder_rate.h"
#include "ffi/pipeline_counters.h"
#include "ffi/frame_meta.h"
#include "ffi/gap_window.h"
#include "ffi/keyframe_scheduler.h"
#include "ffi/metadata_ring.h"
#include "ffi/perf_window.h"
#include "ffi/stream_config.h"

namespace tavsrv::ffi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Copies the map into the lambda so tests never touch the process environment; names not in the
// map give nullopt.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Sizes round down to a multiple of 16 but never below 16: 1000 gives 992, 10 gives 16, and
// full_width is twice the per-eye width.
TEST(StreamConfig, SizesRoundDownToSixteenWithAFloor) {
  struct Case {
    uint32_t w, h;
    std::map<std::string, std::string> env;
    uint32_t per_eye, height, full;
  } cases[] = {
      {1000, 1000, {}, 992, 992, 1984},
      {10, 10, {}, 16, 16, 32},
      {1000, 1000, {{"KEST_STREAM_WIDTH_PER_EYE", "1520"}, {"KEST_STREAM_HEIGHT_PER_EYE", "1424"}}, 1520, 1424, 3040},
      {1000, 1000, {{"KEST_STREAM_WIDTH_PER_EYE", "-40"}}, 16, 992, 32},
      {1000, 1000, {{"KEST_STREAM_WIDTH_PER_EYE", " 640"}}, 992, 992, 1984},  // strict: spaces are not a number
      {1000, 1000, {{"KEST_STREAM_HEIGHT_PER_EYE", "+33"}}, 992, 32, 1984},
  };
  for (const auto& c : cases) {
    const StreamConfig s = stream_config_from(c.w, c.h, 90, env_of(c.env));
    EXPECT_EQ(s.width_per_eye, c.per_eye) << c.w;
    EXPECT_EQ(s.height, c.height) << c.h;
    EXPECT_EQ(s.full_width, c.full) << c.w;
  }
}

// The value is in megabits, times 1,000,000, kept between 1 and 2000 Mbps; unset or unparsable
// text gives 30 Mbps, and 0 or -7 rise to 1 Mbps.
TEST(StreamConfig, BitrateIsClampedInMegabits) {
  const std::pair<std::optional<std::string>, int32_t> cases[] = {
      {std::nullopt, 30'000'000}, {"0", 1'000'000}, {"5000", 2'000'000'000}, {"100", 100'000'000},
      {"abc", 30'000'000},        {"-7", 1'000'000}};
  for (const auto& [text, bps] : cases) {
    std::map<std::string, std::string> env;
    if (text) env["KEST_BITRATE_MBPS"] = *text;
    EXPECT_EQ(stream_config_from(64, 64, 90, env_of(env)).bitrate_bps, bps) << text.value_or("unset");
  }
}

TEST(StreamConfig, FpsAndGopUseOnlyPositiveValues) {
  // With no positive value from the environment or the caller, fps falls back to 60.
  EXPECT_EQ(stream_config_from(64, 64, 0, env_of({{"KEST_TARGET_FPS", "0"}})).fps, 60u);
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({})).fps, 72u);
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({{"KEST_TARGET_FPS", "90"}})).fps, 90u);
  // A non-positive environment value is ignored, so the caller's 72 stands.
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({{"KEST_TARGET_FPS", "-5"}})).fps, 72u);
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({})).gop, 30u);
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({{"KEST_GOP", "12"}})).gop, 12u);
  // A gop of 0 is ignored and the default of 30 stays.
  EXPECT_EQ(stream_config_from(64, 64, 72, env_of({{"KEST_GOP", "0"}})).gop, 30u);
}

TEST(FrameMeta, WireRecordTakesTheFirst112BytesAndTheJitter) {
  TavFrameMeta meta;
  // Every byte starts as 0xAB, so a field of the wire record filled from anything but the values
  // set below would show up.
  std::memset(&meta, 0xAB, sizeof(meta));  // the ignored bytes must not leak through
  meta.source_frame_index = 77;
  meta.tracking_sequence_used_by_ue = 5;
  meta.render_orientation[3] = 0.5f;
  meta.right_tangents[3] = 1.25f;
  meta.pose_record_match = 1;
  meta.jitter[0] = 0.25f;
  meta.jitter[1] = -0.75f;
  const protocol::FrameMetadata wire = to_wire_metadata(meta);
  // The first 112 bytes match byte for byte; the jitter lies past them and is checked field by
  // field.
  EXPECT_EQ(std::memcmp(&wire, &meta, 112), 0);
  EXPECT_EQ(wire.source_frame_index, 77u);
  EXPECT_EQ(wire.render_orientation[3], 0.5f);
  EXPECT_EQ(wire.right_tangents[3], 1.25f);
  EXPECT_EQ(wire.pose_record_match, 1u);
  EXPECT_EQ(wire.jitter[0], 0.25f);
  EXPECT_EQ(wire.jitter[1], -0.75f);
}

// The first frame, every gop-th frame in keyframe mode, and the frame after
// a request; in intra mode no scheduled frame is forced.
TEST(KeyframeScheduler, KeyframeTableOfEachMode) {
  struct Case {
    RefreshMode mode;
    std::vector<uint64_t> request_frames;  // frames (11 ms apart) after which a request arrived
    std::vector<uint64_t> keyframes;
  };
  const Case cases[] = {
      {RefreshMode::kKeyframe, {12}, {0, 12, 30, 60}},
      {RefreshMode::kKeyframe, {}, {0, 30, 60}},
      {RefreshMode::kIntra, {12}, {0, 12}},
      {RefreshMode::kIntra, {}, {0}},
      {RefreshMode::kIntra, {12, 30, 45}, {0, 12, 30, 45}},
  };
  for (const Case& c : cases) {
    // gop 30 and a 100 ms minimum interval; frames are 11 ms apart, so a request at frame 12 (132
    // ms) is already past the interval after frame 0 and is forced at once.
    KeyframeScheduler k(30, 100ms, c.mode);
    const auto t0 = Clock::time_point{} + 100s;
    std::vector<uint64_t> keyframes;
    uint64_t requested = 0;
    for (uint64_t frame = 0; frame < 61; ++frame) {
      // Request frames are tested by membership, so a frame listed twice still makes one request.
      const bool request = std::count(c.request_frames.begin(), c.request_frames.end(), frame) > 0;
      const KeyframeDecision d = k.decide(request, t0 + frame * 11ms);
      if (d.force) keyframes.push_back(frame);
      requested += d.requested ? 1 : 0;
      // requested is only ever set on a forced frame.
      EXPECT_TRUE(d.force || !d.requested);
    }
    EXPECT_EQ(keyframes, c.keyframes) << refresh_mode_name(c.mode);
    EXPECT_EQ(k.frames(), 61u);
    // Only frames forced by a request count as requested, so the count equals the number of
    // request frames.
    EXPECT_EQ(requested, c.request_frames.size()) << "the first frame and the scheduled ones are not requested";
  }
}

TEST(KeyframeScheduler, RequestsASecondApartForceKeyframesButLogOnce) {
  KeyframeScheduler k(30);
  const auto t0 = Clock::time_point{} + 100s;
  k.decide(false, t0);
  // Each request here is forced even though b comes 390 ms after a; only the log line is limited.
  const KeyframeDecision a = k.decide(true, t0 + 110ms);
  const KeyframeDecision b = k.decide(true, t0 + 500ms);
  const KeyframeDecision c = k.decide(true, t0 + 1110ms);
  EXPECT_TRUE(a.force && b.force && c.force);
  EXPECT_TRUE(a.log_request);
  EXPECT_FALSE(b.log_request);
  // c comes 1000 ms after a, the last logged request, so it is logged again.
  EXPECT_TRUE(c.log_request) << "a second after the last line";
}

// Requests of any kind at a flood's pace force at most one keyframe per
// minimum interval; one inside the interval waits for its end instead of
// being lost; a keyframe made for any reason serves it as well.
TEST(KeyframeScheduler, ForcedKeyframesAtMostOnePerInterval) {
  struct Case {
    const char* name;
    std::vector<uint64_t> reannounce_frames;  // frames (10 ms apart) after which a re-announce arrived
    std::vector<uint64_t> immediate_frames;
    std::vector<uint64_t> keyframes;
    RefreshMode mode = RefreshMode::kIntra;
  };
  std::vector<uint64_t> every_frame(100);
  // Requests after every frame from 1 to 100, that is, every 10 ms.
  for (uint64_t i = 0; i < every_frame.size(); ++i) every_frame[i] = i + 1;
  // With a 100 ms interval and frames 10 ms apart, a flood is cut down to every tenth frame,
  // starting with frame 0.
  const std::vector<uint64_t> decimated = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  const Case cases[] = {
      {"re-announces one a frame for a second", every_frame, {}, decimated},
      {"requests one a frame for a second", {}, every_frame, decimated},
      {"one inside the interval waits for its end", {3}, {}, {0, 10}},
      {"a request inside the interval waits for its end", {}, {3}, {0, 10}},
      {"two inside the interval make one", {3}, {5}, {0, 10}},
      {"one after the interval is at once", {40}, {}, {0, 40}},
      {"a request after the interval is at once", {}, {40}, {0, 40}},
      {"the next allowed one serves every waiting request", {12, 15}, {14}, {0, 12, 22}},
      {"a scheduled keyframe serves a waiting one", {}, {31, 32}, {0, 31, 32, 64, 96}, RefreshMode::kKeyframe},
  };
  for (const Case& c : cases) {
    // In intra mode the gop of 100000 keeps scheduled frames out of the 101 frames tested; in
    // keyframe mode gop 32 gives scheduled frames 32, 64 and 96.
    KeyframeScheduler k(c.mode == RefreshMode::kKeyframe ? 32 : 100000, 100ms, c.mode);
    const auto t0 = Clock::time_point{} + 100s;
    std::vector<uint64_t> keyframes;
    for (uint64_t frame = 0; frame <= 100; ++frame) {
      const bool reannounce = std::count(c.reannounce_frames.begin(), c.reannounce_frames.end(), frame) > 0;
      const bool immediate = std::count(c.immediate_frames.begin(), c.immediate_frames.end(), frame) > 0;
      // Requests of both kinds, immediate or re-announce, are passed in one call for the frame.
      if (k.decide(KeyframeRequests{immediate, reannounce}, t0 + frame * 10ms).force) keyframes.push_back(frame);
    }
    EXPECT_EQ(keyframes, c.keyframes) << c.name;
  }
}

// A thousand requests a second between frames of random spacing: with
// intra refresh at most ten IDR pictures in any second, and in both modes
// none lost: after the flood's last request a keyframe always follows.
TEST(KeyframeScheduler, ARequestFloodGivesTenKeyframesASecondAndLosesNone) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const RefreshMode mode = round % 2 ? RefreshMode::kKeyframe : RefreshMode::kIntra;
    KeyframeScheduler k(12, 100ms, mode);
    const auto t0 = Clock::time_point{} + 100s;
    // Each flood lasts between 2 and 2.5 s, chosen by the seeded generator so runs repeat.
    const auto flood_end = t0 + 2s + std::chrono::milliseconds(random() % 500);
    std::vector<Clock::time_point> keyframes;
    Clock::time_point now = t0;
    Clock::time_point next_request = t0;
    Clock::time_point last_request = t0;
    // Frames go on 300 ms past the flood so a request still waiting for its interval can be
    // served.
    while (now < flood_end + 300ms) {
      bool requested = false;
      // Every 1 ms request due by now and before the flood's end is gathered into this frame's
      // single call; last_request keeps the latest.
      for (; next_request <= now && next_request < flood_end; next_request += 1ms) {
        requested = true;
        last_request = next_request;
      }
      if (k.decide(KeyframeRequests{requested, false}, now).force) keyframes.push_back(now);
      now += std::chrono::microseconds(5000 + random() % 20000);  // 40..200 frames a second
    }
    SCOPED_TRACE(testing::Message() << refresh_mode_name(mode) << " round " << round);
    ASSERT_FALSE(keyframes.empty());
    // A keyframe at or after the last request shows that request was served, not lost.
    EXPECT_GE(keyframes.back(), last_request) << "the last request was lost";
    // Only intra mode is limited to ten a second; in keyframe mode gop 12 schedules keyframes of
    // its own at frame rates up to 200.
    if (mode == RefreshMode::kIntra) {
      for (std::size_t i = 0; i < keyframes.size(); ++i) {
        // For each keyframe, counts it and the ones less than a second after it.
        const auto in_second = std::count_if(keyframes.begin() + i, keyframes.end(),
                                             [&](Clock::time_point t) { return t < keyframes[i] + 1s; });
        EXPECT_LE(in_second, 10) << "in the second from keyframe " << i;
      }
      // Over two seconds of flood at one per 100 ms should give at least twenty.
      EXPECT_GE(keyframes.size(), 20u) << "a flood of over two seconds still gets its keyframes";
    }
  }
}

TEST(StreamConfig, IdrMinIntervalFromTheEnvironment) {
  struct Case {
    std::optional<std::string> text;
    std::chrono::milliseconds expected;
  };
  // 0 is taken as no minimum; negative, unparsable and 10001 fall back to 100 ms.
  const Case cases[] = {{std::nullopt, 100ms}, {"250", 250ms}, {"0", 0ms}, {"-5", 100ms}, {"abc", 100ms}, {"10001", 100ms}};
  for (const Case& c : cases) {
    const auto config = stream_config_from(64, 64, 60, [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "KEST_IDR_MIN_INTERVAL_MS") return c.text;
      return std::nullopt;
    });
    EXPECT_EQ(config.idr_min_interval, c.expected) << c.text.value_or("unset");
  }
}

TEST(StreamConfig, RefreshModeFromTheEnvironment) {
  struct Case {
    std::optional<std::string> text;
    RefreshMode expected;
  };
  // Only the exact lower-case text keyframe selects keyframe mode; any other text, including
  // Keyframe or empty, gives intra.
  const Case cases[] = {{std::nullopt, RefreshMode::kIntra}, {"intra", RefreshMode::kIntra},
                        {"keyframe", RefreshMode::kKeyframe}, {"Keyframe", RefreshMode::kIntra}, {"", RefreshMode::kIntra}};
  for (const Case& c : cases) {
    const auto config = stream_config_from(64, 64, 60, [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "KEST_REFRESH") return c.text;
      return std::nullopt;
    });
    EXPECT_EQ(config.refresh, c.expected) << c.text.value_or("unset");
    EXPECT_STREQ(refresh_mode_name(config.refresh), c.expected == RefreshMode::kKeyframe ? "keyframe" : "intra");
  }
}

// Here only the index tells entries apart; match is 1 so each entry would count as valid.
protocol::FrameMetadata meta_for(uint64_t index) {
  protocol::FrameMetadata m;
  m.source_frame_index = index;
  m.pose_record_match = 1;
  return m;
}

TEST(MetadataRing, TakesTheOldestEntryOfAToken) {
  MetadataRing ring;
  ring.append(100, 1, meta_for(1));
  ring.append(200, 2, meta_for(2));
  // A repeated token keeps both entries, and take returns them oldest first.
  ring.append(300, 1, meta_for(10));  // a repeated token: the older one goes first
  const auto first = ring.take(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->submit_pts, 100);
  EXPECT_EQ(first->metadata.source_frame_index, 1u);
  // An unknown token gives nothing and leaves the ring as it was.
  EXPECT_FALSE(ring.take(42));
  const auto second = ring.take(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->submit_pts, 300);
  // Only token 2 remains.
  EXPECT_EQ(ring.size(), 1u);
}

TEST(MetadataRing, HoldsAtMost128Entries) {
  MetadataRing ring;
  // 300 appends into 128 places keep tokens 172 to 299.
  for (uint64_t i = 0; i < 300; ++i) ring.append(int64_t(i), i, meta_for(i));
  EXPECT_EQ(ring.size(), kMetadataRingCapacity);
  EXPECT_FALSE(ring.take(171)) << "the oldest were dropped";
  EXPECT_TRUE(ring.take(172));
  EXPECT_TRUE(ring.take(299));
}

TEST(PerfWindow, WritesAveragesAndP95OnceASecond) {
  std::vector<std::string> lines;
  const auto t0 = Clock::time_point{} + 10s;
  PerfWindow w(t0, [&](std::string_view l) { lines.emplace_back(l); });
  for (int i = 1; i <= 20; ++i) {
    FrameTimings t;
    t.dequeue = 1;
    t.conv = 2;
    t.gpu = 1.5;
    t.encode = 3;
    // Totals 1 to 20 average 10.5; the other stages are the same every frame, so their averages
    // equal their values.
    t.total = double(i);
    w.add(t);
    // Each flush in this loop falls under a second after t0 and writes nothing.
    w.flush(t0 + i * 10ms);
  }
  // A drop is counted in the same window as the timings and shows as drops=1.
  w.add_drop();
  EXPECT_TRUE(lines.empty()) << "under a second";
  w.flush(t0 + 1s);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[ServerBuild] kest-perf: dequeue=1.00 conv=2.00 (gpu=1.50 sched=0.00 wait=0.00) encode=3.00 total=10.50ms "
            "avg | total p95=20.00ms (n=20, drops=1)");
  // The write at one second emptied the window, so nothing follows.
  w.flush(t0 + 3s);
  EXPECT_EQ(lines.size(), 1u) << "an empty window writes nothing";
}

TEST(PerfWindow, Percentile95Index) {
  EXPECT_EQ(percentile95({5}), 5);
  std::vector<double> v;
  // Values are given in descending order; the expected 96 is index 95 of 1 to 100 in ascending
  // order.
  for (int i = 100; i >= 1; --i) v.push_back(i);
  EXPECT_EQ(percentile95(v), 96);  // index 95 of 1..100
}

TEST(GapWindow, ReportsGapsAbove50msAndASummaryEverySecond) {
  std::vector<std::string> lines;
  GapWindow w("videotoolbox-encode-submit", [&](std::string_view l) { lines.emplace_back(l); });
  const auto t0 = Clock::time_point{} + 10s;
  // The first note has no earlier event, so it makes no gap.
  w.note(t0, "first");
  // A 20 ms gap is under 50 ms and is not reported by itself.
  w.note(t0 + 20ms, "a");
  w.note(t0 + 90ms, "b");  // 70 ms gap
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[ServerBuild] video-gap stage=videotoolbox-encode-submit previous_event_delta_ms=70.00 b");
  // A second after the first note a summary follows: gaps 20, 70 and 910 average 333.33 ms, two
  // are above 50 ms and one above 100 ms.
  w.note(t0 + 1000ms, "c");  // 910 ms gap, and the summary
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "[ServerBuild] video-gap-summary stage=videotoolbox-encode-submit avg=333.33ms p95=910.00ms max=910.00ms "
            "gaps_gt50=2 gaps_gt100=1 n=3");
}

// Frames submitted to the encoder and delivered at given times (ms from a
// common origin), each converted in conversion_ms before its submission.
struct RatedFrame {
  int start_ms, delivered_ms, conversion_ms = 0;
};

// Feeds each frame's start and delivery with consecutive tokens, then reads the period at
// read_at_ms.
int64_t PeriodAfter(const std::vector<RatedFrame>& frames, int read_at_ms) {
  EncoderRate rate;
  const Clock::time_point t0 = Clock::now();
  uint64_t token = 0;
  for (const RatedFrame& f : frames) {
    rate.started(token, t0 + std::chrono::milliseconds(f.start_ms), std::chrono::milliseconds(f.conversion_ms));
    rate.delivered(token++, t0 + std::chrono::milliseconds(f.delivered_ms));
  }
  return rate.period_ns(t0 + std::chrono::milliseconds(read_at_ms));
}

// Twelve frames: start i at start_every*i, each done busy ms after the later
// of its start and the previous delivery, each converted in conversion_ms.
std::vector<RatedFrame> Frames(int start_every_ms, int busy_ms, int count = 12, int conversion_ms = 0) {
  std::vector<RatedFrame> frames;
  int previous = 0;
  for (int i = 0; i < count; ++i) {
    const int start = start_every_ms * i;
    // A frame is done busy_ms after the later of its start and the previous delivery: Frames(10,
    // 100) starts at 0, 10, 20 and delivers at 100, 200, 300, so frames queue.
    previous = std::max(start, previous) + busy_ms;
    frames.push_back({start, previous, conversion_ms});
  }
  return frames;
}

// The slower stage per frame: conversion and coding overlap between frames,
// so a paced application whose frames pass alone is not held at their whole
// way through (conversion plus coding).
TEST(EncoderRate, SlowerStagePerFrameWhetherFramesQueueOrArriveSlowly) {
  struct Case {
    const char* what;
    std::vector<RatedFrame> frames;
    int read_at_ms;
    int64_t period_ms;
  } cases[] = {
      {"queued: the interval between deliveries", Frames(10, 100), 1300, 100},
      {"idle between frames: one frame's coding", Frames(200, 40), 2400, 40},
      {"idle, coding slower than conversion", Frames(200, 100, 12, 60), 2400, 100},
      {"idle, conversion slower than coding", Frames(200, 80, 12, 120), 2400, 120},
      {"queued, conversion slower than deliveries", Frames(10, 50, 30, 70), 1600, 70},
      {"no window closed yet", Frames(10, 50, 5), 300, 0},
      {"stale: nothing delivered for long", Frames(10, 100), 1200 + 3100, 0},
  };
  // Periods are compared in nanoseconds.
  for (const Case& c : cases) EXPECT_EQ(PeriodAfter(c.frames, c.read_at_ms), c.period_ms * 1'000'000) << c.what;
}

TEST(EncoderRate, UnitsWithoutAStartAndStartsWithoutAUnitAreLeftOut) {
  EncoderRate rate;
  const Clock::time_point t0 = Clock::now();
  rate.delivered(99, t0);  // never started: ignored
  rate.started(1, t0, 0ms);
  // Token 2 starts but is never delivered, and token 99 is delivered without a start; neither
  // counts.
  rate.started(2, t0 + 10ms, 0ms);  // refused: never delivered
  rate.started(3, t0 + 20ms, 0ms);
  rate.delivered(1, t0 + 600ms);
  rate.delivered(3, t0 + 1200ms);
  // Token 1 runs from 0 to 600 ms; token 3 counts from the later of its start and that delivery,
  // 600 to 1200 ms.
  EXPECT_EQ(rate.period_ns(t0 + 1200ms), 600'000'000) << "(600 + 600) ms over two frames";
}

TEST(EncoderInUse, EveryEncoderNameHasItsCodeAndBack) {
  struct Case {
    const char* name;
    uint32_t code;
  };
  for (Case c : {Case{"x265", TAV_ENCODER_X265}, Case{"libavcodec-x265", TAV_ENCODER_LIBAVCODEC_X265},
                 Case{"vaapi", TAV_ENCODER_VAAPI}, Case{"nvenc", TAV_ENCODER_NVENC}, Case{"", TAV_ENCODER_NONE},
                 Case{"hevc_vaapi", TAV_ENCODER_NONE}, Case{"auto", TAV_ENCODER_NONE}}) {
    EXPECT_EQ(encoder_code(c.name), c.code) << c.name;
    // Only names with a code are checked in reverse; unknown names and the empty one map to
    // TAV_ENCODER_NONE.
    if (c.code != TAV_ENCODER_NONE) {
      EXPECT_STREQ(tav_encoder_name(c.code), c.name);
    }
  }
  EXPECT_STREQ(tav_encoder_name(TAV_ENCODER_NONE), "");
  // The none code and a code outside the table both give the empty name.
  EXPECT_STREQ(tav_encoder_name(99), "");
}

}  // namespace
}  // namespace tavsrv::ffi
