#include "qv/video/x265_configuration.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace qv::video {
namespace {

using Kind = X265Option::Kind;
using Scope = X265Option::Scope;

std::string Kilo(double per_thousand) {
  return std::to_string(std::max<long long>(1, std::llround(per_thousand / 1000.0)));
}

void Add(X265Configuration& c, std::string name, std::string value, Kind kind = Kind::kValue,
         Scope scope = Scope::kEverywhere) {
  c.options.push_back({std::move(name), std::move(value), kind, scope});
}

}  // namespace

X265Configuration MapToX265(const CompressionProperties& p) {
  X265Configuration c;
  c.preset = kX265Preset;
  if (p.real_time) c.tune = "zerolatency";
  if (p.profile == HevcProfile::kMain10) c.profile = "main10";

  Add(c, "input-res", fmt::format("{}x{}", p.width, p.height));
  Add(c, "input-csp", "i420");
  // Pictures arrive as 16-bit containers; the library is told per picture.
  Add(c, "input-depth", "16", Kind::kValue, Scope::kCommandLineOnly);
  Add(c, "fps", fmt::format("{}", p.expected_frame_rate.value_or(kDefaultExpectedFrameRate)));
  // A picture smaller than one 32-pixel CTU needs 16-pixel CTUs.
  if (std::min(p.width, p.height) < 32) {
    Add(c, "ctu", "16");
    Add(c, "min-cu-size", "8");
  }

  Add(c, "pools", std::to_string(kX265PoolThreads));
  if (p.real_time) {
    Add(c, "frame-threads", "1");
    Add(c, "rc-lookahead", "0");
    Add(c, "lookahead-slices", "0");
  }
  Add(c, "wpp", "1", Kind::kFlag);
  if (!p.allow_frame_reordering) Add(c, "bframes", "0");

  // Keyframes are IDR pictures placed by the interval or on request only.
  // With intra refresh the interval is the period of the refresh wave
  // instead, and only requests make IDR pictures.
  Add(c, "open-gop", "0", Kind::kFlag);
  Add(c, "scenecut", "0");
  if (p.max_key_frame_interval) {
    Add(c, "keyint", *p.max_key_frame_interval > 0 ? std::to_string(*p.max_key_frame_interval) : "-1");
  }
  if (p.intra_refresh) {
    Add(c, "intra-refresh", "1", Kind::kFlag);
    // Intra blocks predicted from inter neighbours would carry a loss's
    // damage into the refreshed columns, and the wave would never heal it.
    Add(c, "constrained-intra", "1", Kind::kFlag);
  }

  if (p.average_bit_rate) Add(c, "bitrate", Kilo(double(*p.average_bit_rate)));
  if (p.data_rate_limit) {
    const double bits = double(p.data_rate_limit->bytes) * 8.0;
    Add(c, "vbv-maxrate", Kilo(bits / p.data_rate_limit->seconds));
    Add(c, "vbv-bufsize", Kilo(bits));
  }

  // The pictures are BT.709, video range (what the colour conversion
  // writes); the stream says so, so that decoders turn them back into RGB
  // the same way.
  Add(c, "range", "limited");
  Add(c, "colorprim", "bt709");
  Add(c, "transfer", "bt709");
  Add(c, "colormatrix", "bt709");

  // Length-prefixed NAL units; parameter sets are taken from the headers.
  Add(c, "annexb", "0", Kind::kFlag, Scope::kLibraryOnly);
  Add(c, "repeat-headers", "0", Kind::kFlag);
  Add(c, "info", "0", Kind::kFlag);
  Add(c, "log-level", "error");
  return c;
}

std::string X265CommandLine(const X265Configuration& c) {
  std::string line = "--preset " + c.preset;
  if (!c.tune.empty()) line += " --tune " + c.tune;
  if (!c.profile.empty()) line += " --profile " + c.profile;
  for (const X265Option& option : c.options) {
    if (option.scope == Scope::kLibraryOnly) continue;
    if (option.kind == Kind::kFlag) {
      line += (option.value == "0" ? " --no-" : " --") + option.name;
    } else {
      line += " --" + option.name + " " + option.value;
    }
  }
  return line;
}

}  // namespace qv::video
