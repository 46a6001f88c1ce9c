// The live settings start from the fallbacks the settings table gives, and
// the table's live rows are exactly the fields the watcher follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "encoder_env.h"
#include "ffi/stream_config.h"
#include "quorvane/tunables.h"
#include "settings/settings_record.h"

namespace {

// Reads a tunable's fallback text as a number by its variable name. A missing entry or a missing
// fallback gives -1.0, which makes the comparisons below fail unless the default itself were -1.
double Fallback(const char* variable) {
  const qv::tunables::Tunable* t = qv::tunables::Find(variable);
  if (t == nullptr || t->fallback == nullptr) return -1.0;
  return std::strtod(t->fallback, nullptr);
}

// A default-built Settings must equal each table fallback. Flags compare as fallback != 0, and
// plane_m is narrowed to float because the record stores it that way.
TEST(SettingsDefaults, TheLiveRecordStartsFromTheTable) {
  const tavsrv::settings::Settings s;
  EXPECT_EQ(s.fovea_k, Fallback("KEST_FOVEA"));
  EXPECT_EQ(s.plane_m, static_cast<float>(Fallback("KEST_PLANE_M")));
  EXPECT_EQ(s.brightness, Fallback("KEST_BRIGHTNESS"));
  EXPECT_EQ(s.input_mode, Fallback("KEST_INPUT_MODE"));
  EXPECT_EQ(s.dequeue_fifo, Fallback("KEST_DEQUEUE_FIFO") != 0.0);
  EXPECT_EQ(s.pos_timewarp, Fallback("KEST_POS_TIMEWARP") != 0.0);

  // Collects the config keys of every tunable flagged live. The set must match the six watched
  // fields exactly, with none missing and none extra.
  std::set<std::string> live;
  for (const auto& t : qv::tunables::All()) {
    if (t.live) live.insert(t.config_key);
  }
  EXPECT_EQ(live, (std::set<std::string>{"fovea", "plane_m", "brightness", "input_mode", "dequeue_fifo",
                                         "pos_timewarp"}));
}

// The stream and encoder compile-time defaults must equal the table's fallbacks. KEST_GOP feeds
// both of them.
TEST(SettingsDefaults, TheStreamAndEncoderFallbacksAreTheTables) {
  EXPECT_EQ(tavsrv::ffi::kDefaultBitrateMbps, Fallback("KEST_BITRATE_MBPS"));
  EXPECT_EQ(tavsrv::ffi::kDefaultGop, Fallback("KEST_GOP"));
  EXPECT_EQ(tavsrv::ffi::kDefaultFps, Fallback("KEST_TARGET_FPS"));
  EXPECT_EQ(tav::encoder::EncoderEnv::kDefaultPoolMax, Fallback("KEST_POOL_MAX"));
  EXPECT_EQ(tav::encoder::EncoderEnv::kDefaultGop, Fallback("KEST_GOP"));
  EXPECT_EQ(tav::encoder::EncoderEnv::kDefaultRateWindow, Fallback("KEST_RATE_WINDOW"));
  EXPECT_EQ(tav::encoder::EncoderEnv::kDefaultRatePeak, Fallback("KEST_RATE_PEAK"));
}

}  // namespace
