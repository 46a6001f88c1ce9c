// The tunables vt_encoder_create reads from the environment. Numbers are
// read the way the C library reads them ("6abc" is 6, "abc" is 0); values
// outside a setting's range fall back to its default.
#pragma once

#include <cstdint>
#include <string>

#include "qv/video/encoder_request.h"

namespace tav::encoder {

struct EncoderEnv {
  static constexpr int kDefaultPoolMax = 3;
  static constexpr int kDefaultGop = 30;
  static constexpr double kDefaultRateWindow = 0.2;
  static constexpr double kDefaultRatePeak = 1.5;

  int pool_max = kDefaultPoolMax;        // KEST_POOL_MAX, > 0
  int max_frame_delay = -1;              // KEST_MAX_FRAME_DELAY, -1 when unset or negative
  int gop = kDefaultGop;                 // KEST_GOP, > 0
  double rate_window = kDefaultRateWindow;  // KEST_RATE_WINDOW, seconds, > 0
  double rate_peak = kDefaultRatePeak;      // KEST_RATE_PEAK, > 0
  // KEST_ENCODER and KEST_VAAPI_DEVICE.
  qv::video::EncoderChoice encoder = qv::video::EncoderChoice::kAuto;
  std::string vaapi_device = qv::video::kDefaultVaapiDevice;
  bool intra_refresh = true;                // KEST_REFRESH: anything but "keyframe"
};

// Each from its variable's text (null when unset).
int PoolMaxFrom(const char* text);
int MaxFrameDelayFrom(const char* text);
int GopFrom(const char* text);
double RateWindowFrom(const char* text);
double RatePeakFrom(const char* text);
// One of KEST_ENCODER's words exactly, else auto.
qv::video::EncoderChoice EncoderChoiceFrom(const char* text);
// The text as it is; unset or empty gives the default render node.
std::string VaapiDeviceFrom(const char* text);
bool IntraRefreshFrom(const char* text);

EncoderEnv ReadEncoderEnv();

// Bytes of the data-rate limit: peak x bitrate / 8 x seconds, truncated
// toward zero (and kept inside the 64-bit range).
std::int64_t DataRateLimitBytes(double peak, std::int64_t bitrate_bps, double seconds);

}  // namespace tav::encoder
