/*
 * Runs each tunable parser against unset, zero, negative, unparsable, prefix and overflowing text,
 * using null to stand for an unset variable. It also checks the data-rate arithmetic and a full
 * read of the real process environment.
 */
#include "encoder_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tav::encoder {
namespace {

struct IntCase {
  const char* text;  // null: unset
  int expected;
};

TEST(EncoderEnv, GopFallsBackToThirtyWhenNotPositive) {
  for (IntCase c : {IntCase{nullptr, 30}, IntCase{"0", 30}, IntCase{"-5", 30}, IntCase{"abc", 30},
                    IntCase{"12", 12}, IntCase{"6abc", 6}, IntCase{"99999999999999999999", 2147483647}}) {
    EXPECT_EQ(GopFrom(c.text), c.expected) << (c.text ? c.text : "unset");
  }
}

TEST(EncoderEnv, PoolMaxFallsBackToThreeWhenNotPositive) {
  for (IntCase c : {IntCase{nullptr, 3}, IntCase{"0", 3}, IntCase{"-1", 3}, IntCase{"6", 6}, IntCase{"6abc", 6}}) {
    EXPECT_EQ(PoolMaxFrom(c.text), c.expected) << (c.text ? c.text : "unset");
  }
}

TEST(EncoderEnv, FrameDelayIsUnsetWhenAbsentOrNegative) {
  // Unlike the other integers, "0" is a valid delay, and "abc" yields 0 and not -1 because it
  // parses as zero.
  for (IntCase c : {IntCase{nullptr, -1}, IntCase{"-3", -1}, IntCase{"4", 4}, IntCase{"0", 0}, IntCase{"abc", 0}}) {
    EXPECT_EQ(MaxFrameDelayFrom(c.text), c.expected) << (c.text ? c.text : "unset");
  }
}

TEST(EncoderEnv, RateWindowAndPeakFallBackWhenNotPositiveOrNotFinite) {
  struct Case {
    const char* text;
    double window, peak;
  };
  for (Case c : {Case{nullptr, 0.2, 1.5}, Case{"0", 0.2, 1.5}, Case{"-1", 0.2, 1.5}, Case{"nan", 0.2, 1.5},
                 Case{"inf", 0.2, 1.5}, Case{"0.5", 0.5, 0.5}, Case{"2x", 2.0, 2.0}}) {
    EXPECT_DOUBLE_EQ(RateWindowFrom(c.text), c.window) << (c.text ? c.text : "unset");
    EXPECT_DOUBLE_EQ(RatePeakFrom(c.text), c.peak) << (c.text ? c.text : "unset");
  }
}

TEST(EncoderEnv, IntraRefreshUnlessKeyframesAreAskedFor) {
  struct Case {
    const char* text;
    bool intra;
  };
  // Only the exact word disables refresh; "keyframes" and the empty string keep it on.
  for (Case c : {Case{nullptr, true}, Case{"intra", true}, Case{"keyframe", false}, Case{"keyframes", true},
                 Case{"", true}}) {
    EXPECT_EQ(IntraRefreshFrom(c.text), c.intra) << (c.text ? c.text : "unset");
  }
}

TEST(EncoderEnv, EncoderIsOneOfItsWordsElseAutoAndTheDeviceDefaultsToTheFirstNode) {
  using qv::video::EncoderChoice;
  struct Case {
    const char* text;
    EncoderChoice choice;
  };
  // Matching is exact and case-sensitive: upper case, a prefixed name and a trailing space all
  // give auto.
  for (Case c : {Case{nullptr, EncoderChoice::kAuto}, Case{"", EncoderChoice::kAuto}, Case{"x265", EncoderChoice::kX265},
                 Case{"vaapi", EncoderChoice::kVaapi}, Case{"nvenc", EncoderChoice::kNvenc},
                 Case{"libavcodec-x265", EncoderChoice::kLibavcodecX265}, Case{"VAAPI", EncoderChoice::kAuto},
                 Case{"hevc_nvenc", EncoderChoice::kAuto}, Case{"x265 ", EncoderChoice::kAuto}}) {
    EXPECT_EQ(EncoderChoiceFrom(c.text), c.choice) << (c.text ? c.text : "unset");
  }
  EXPECT_EQ(VaapiDeviceFrom(nullptr), "/dev/dri/renderD128");
  EXPECT_EQ(VaapiDeviceFrom(""), "/dev/dri/renderD128");
  EXPECT_EQ(VaapiDeviceFrom("/dev/dri/renderD129"), "/dev/dri/renderD129");
}

TEST(EncoderEnv, DataRateLimitIsPeakTimesRateOverTheWindow) {
  EXPECT_EQ(DataRateLimitBytes(1.5, 30'000'000, 0.2), 1'125'000);
  EXPECT_EQ(DataRateLimitBytes(1.5, 100'000'000, 0.2), 3'750'000);
  // 7 / 8 = 0.875 bytes, which truncates to 0.
  EXPECT_EQ(DataRateLimitBytes(1.0, 7, 1.0), 0) << "0.875 bytes truncate toward zero";
  // The product far exceeds the int64 range, so the result saturates at INT64_MAX.
  EXPECT_EQ(DataRateLimitBytes(1e300, 2'000'000'000, 1e300), INT64_MAX) << "saturates instead of overflowing";
}

TEST(EncoderEnv, ReadsTheProcessEnvironment) {
  // setenv changes the real process environment, so the variables are unset again at the end to
  // keep other tests on their defaults.
  setenv("KEST_POOL_MAX", "6", 1);
  setenv("KEST_MAX_FRAME_DELAY", "4", 1);
  setenv("KEST_GOP", "12", 1);
  setenv("KEST_RATE_WINDOW", "0.25", 1);
  // KEST_RATE_PEAK is removed so the read must fall back to its default of 1.5.
  unsetenv("KEST_RATE_PEAK");
  const EncoderEnv env = ReadEncoderEnv();
  EXPECT_EQ(env.pool_max, 6);
  EXPECT_EQ(env.max_frame_delay, 4);
  EXPECT_EQ(env.gop, 12);
  EXPECT_DOUBLE_EQ(env.rate_window, 0.25);
  EXPECT_DOUBLE_EQ(env.rate_peak, 1.5);
  for (const char* name : {"KEST_POOL_MAX", "KEST_MAX_FRAME_DELAY", "KEST_GOP", "KEST_RATE_WINDOW"}) unsetenv(name);
}

}  // namespace
}  // namespace tav::encoder
