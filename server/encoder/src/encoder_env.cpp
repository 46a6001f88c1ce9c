/*
 * Turns the text of the encoder's environment tunables into checked values. Each field has its own
 * From function that maps unset, unparsable or out-of-range text to that field's default.
 * ReadEncoderEnv gathers all the fields through qv::tunables::Text. DataRateLimitBytes converts
 * the peak and window into the byte limit the session is given.
 */
#include "encoder_env.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "quorvane/tunables.h"

namespace tav::encoder {
namespace {

// atoi without its undefined behaviour on overflow: out-of-range text
// saturates.
long long IntegerOf(const char* text) { return std::strtoll(text, nullptr, 10); }

// For example, "99999999999999999999" saturates strtoll at LLONG_MAX, which clamps here to
// INT_MAX.
int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// atof; NaN and infinities count as unusable.
bool FiniteNumberOf(const char* text, double* value) {
  *value = std::strtod(text, nullptr);
  return std::isfinite(*value);
}

}  // namespace

int PoolMaxFrom(const char* text) {
  if (text == nullptr) return EncoderEnv::kDefaultPoolMax;
  const int value = ClampToInt(IntegerOf(text));
  // Zero and negative values fall back to the default, as does text with no leading digits,
  // because it parses as 0.
  return value > 0 ? value : EncoderEnv::kDefaultPoolMax;
}

int MaxFrameDelayFrom(const char* text) {
  if (text == nullptr) return -1;
  const int value = ClampToInt(IntegerOf(text));
  // Zero is kept as a real setting, so "abc", which parses as 0, gives 0 and not -1.
  return value >= 0 ? value : -1;
}

int GopFrom(const char* text) {
  if (text == nullptr) return EncoderEnv::kDefaultGop;
  const int value = ClampToInt(IntegerOf(text));
  return value > 0 ? value : EncoderEnv::kDefaultGop;
}

double RateWindowFrom(const char* text) {
  double value = 0;
  if (text == nullptr || !FiniteNumberOf(text, &value) || value <= 0) return EncoderEnv::kDefaultRateWindow;
  return value;
}

double RatePeakFrom(const char* text) {
  double value = 0;
  if (text == nullptr || !FiniteNumberOf(text, &value) || value <= 0) return EncoderEnv::kDefaultRatePeak;
  return value;
}

// Only the exact text "keyframe" turns intra refresh off; an empty string or "keyframes" leaves it
// on.
bool IntraRefreshFrom(const char* text) { return text == nullptr || std::strcmp(text, "keyframe") != 0; }

qv::video::EncoderChoice EncoderChoiceFrom(const char* text) {
  if (text == nullptr) return qv::video::EncoderChoice::kAuto;
  return qv::video::EncoderChoiceFromName(text).value_or(qv::video::EncoderChoice::kAuto);
}

std::string VaapiDeviceFrom(const char* text) {
  // An empty value counts as unset.
  return text == nullptr || *text == '\0' ? qv::video::kDefaultVaapiDevice : text;
}

EncoderEnv ReadEncoderEnv() {
  EncoderEnv env;
  env.pool_max = PoolMaxFrom(qv::tunables::Text("KEST_POOL_MAX"));
  env.max_frame_delay = MaxFrameDelayFrom(qv::tunables::Text("KEST_MAX_FRAME_DELAY"));
  env.gop = GopFrom(qv::tunables::Text("KEST_GOP"));
  env.rate_window = RateWindowFrom(qv::tunables::Text("KEST_RATE_WINDOW"));
  env.rate_peak = RatePeakFrom(qv::tunables::Text("KEST_RATE_PEAK"));
  env.encoder = EncoderChoiceFrom(qv::tunables::Text("KEST_ENCODER"));
  env.vaapi_device = VaapiDeviceFrom(qv::tunables::Text("KEST_VAAPI_DEVICE"));
  env.intra_refresh = IntraRefreshFrom(qv::tunables::Text("KEST_REFRESH"));
  return env;
}

std::int64_t DataRateLimitBytes(double peak, std::int64_t bitrate_bps, double seconds) {
  // For example, 1.5 × 30,000,000 / 8 × 0.2 = 1,125,000 bytes.
  const double bytes = peak * double(bitrate_bps) / 8.0 * seconds;
  // The negated comparison also catches NaN, which maps to 0, while very negative values map to
  // INT64_MIN. The bound 9.2e18 lies below INT64_MAX, so the cast below stays in range.
  if (!(bytes > -9.2e18)) return bytes != bytes ? 0 : INT64_MIN;
  if (bytes >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(bytes);
}

}  // namespace tav::encoder
