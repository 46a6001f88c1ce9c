// Latency and throughput of libx265 settings on this machine, for the
// stream's picture sizes: the encoder's own settings (what the compression
// session applies) against variations of frame threads, wavefront, slices,
// look-ahead, the thread pool and the preset, measured in the same run.
//
// Pictures are fed back to back. Throughput is pictures a second; latency is
// the time from handing a picture to the encoder to getting its coded frame
// back. "one-in-one-out" says whether every call returned the picture it was
// given, which the compression session requires (zero latency).
//
//   bench_x265_settings [--frames N] [--sizes 3040x1424,1536x720] [--rounds N]
#include <x265.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/video/compression_properties.h"
#include "qv/video/x265_configuration.h"

namespace {

using Clock = std::chrono::steady_clock;

// Options of a variation are parsed after the encoder's own options, so a name that appears in
// both takes the variation's value.
struct Variation {
  std::string name;
  std::vector<std::pair<std::string, std::string>> options;  // applied after the encoder's own
  std::string preset;  // empty: the encoder's
};

// What the compression session gives x265 for a stream of this size
// (the production rate, bitrate and keyframe interval).
qv::video::X265Configuration StreamConfiguration(int width, int height) {
  qv::video::CompressionProperties p;
  p.width = width;
  p.height = height;
  p.real_time = true;
  p.allow_frame_reordering = false;
  p.profile = qv::video::HevcProfile::kMain10;
  p.max_key_frame_interval = 12;
  p.average_bit_rate = 100'000'000;
  p.expected_frame_rate = 90;
  // The first field is 1.5 × 100,000,000 / 8 × 0.2 = 3,750,000, and 0.2 is passed as the second
  // field.
  p.data_rate_limit = qv::video::DataRateLimit{static_cast<int64_t>(1.5 * 100'000'000 / 8 * 0.2), 0.2};
  return qv::video::MapToX265(p);
}

// A moving, smooth picture with fine grain, as 16-bit 4:2:0 planes.
struct Picture {
  std::vector<uint16_t> y, cb, cr;
};

// Luma is two sinusoids shifted by phase = 0.2 × frame, plus noise from a linear congruential
// generator. Chroma is 512 ± 100. Every code is shifted left by 6 so that 10-bit values sit in the
// high bits of 16-bit samples.
Picture MakePicture(int width, int height, int frame) {
  Picture p;
  p.y.resize(size_t(width) * height);
  p.cb.resize(size_t(width / 2) * (height / 2));
  p.cr.resize(p.cb.size());
  // The seed depends on the frame, so each of the pictures gets different grain.
  uint32_t noise = 12345u + uint32_t(frame) * 977u;
  const double phase = 0.2 * frame;
  for (int yy = 0; yy < height; ++yy)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double v = 0.5 + 0.3 * std::sin(x / 23.0 + phase) + 0.15 * std::cos((x + 2.0 * yy) / 41.0 - phase);
      // noise >> 29 is 0 to 7, so the grain adds −4 to +3. With v = 0.5, int(64 + 438) = 502; the
      // clamp to 64…940 keeps every code inside that range.
      const int code = std::clamp(int(64 + 876 * v) + int(noise >> 29) - 4, 64, 940);
      p.y[size_t(yy) * width + x] = uint16_t(code << 6);
    }
  for (int yy = 0; yy < height / 2; ++yy)
    for (int x = 0; x < width / 2; ++x) {
      p.cb[size_t(yy) * (width / 2) + x] = uint16_t((512 + int(100 * std::sin(x / 17.0 + phase))) << 6);
      p.cr[size_t(yy) * (width / 2) + x] = uint16_t((512 + int(100 * std::cos(yy / 13.0 - phase))) << 6);
    }
  return p;
}

struct Result {
  bool ok = false;
  double fps = 0;
  double latency_mean = 0, latency_p95 = 0;  // ms
  bool one_in_one_out = true;
  std::string error;
};

// Steps run in order: preset and tune, then the encoder's options except those scoped
// kCommandLineOnly, then the variation's options, and the profile last. On failure, error names
// the step that failed.
bool Configure(const x265_api* api, x265_param* param, const qv::video::X265Configuration& base, const Variation& v,
               std::string* error) {
  const std::string preset = v.preset.empty() ? base.preset : v.preset;
  if (api->param_default_preset(param, preset.c_str(), base.tune.empty() ? nullptr : base.tune.c_str()) < 0) {
    *error = "preset";
    return false;
  }
  for (const auto& o : base.options) {
    if (o.scope == qv::video::X265Option::Scope::kCommandLineOnly) continue;
    if (api->param_parse(param, o.name.c_str(), o.value.c_str()) != 0) {
      *error = "option " + o.name;
      return false;
    }
  }
  for (const auto& [name, value] : v.options) {
    if (api->param_parse(param, name.c_str(), value.c_str()) != 0) {
      *error = "option " + name;
      return false;
    }
  }
  if (!base.profile.empty() && api->param_apply_profile(param, base.profile.c_str()) != 0) {
    *error = "profile";
    return false;
  }
  return true;
}

Result Measure(int width, int height, const Variation& v, const std::vector<Picture>& pictures, int frames) {
  Result r;
  // Asks for the 10-bit build of the library and returns null when it is unavailable.
  const x265_api* api = x265_api_get(10);
  if (api == nullptr) {
    r.error = "no 10-bit x265";
    return r;
  }
  x265_param* param = api->param_alloc();
  if (!Configure(api, param, StreamConfiguration(width, height), v, &r.error)) {
    api->param_free(param);
    return r;
  }
  x265_encoder* encoder = api->encoder_open(param);
  if (encoder == nullptr) {
    api->param_free(param);
    r.error = "encoder_open";
    return r;
  }
  // Holds the time each picture was handed over, indexed by its pts, which is the loop index i.
  std::vector<Clock::time_point> given(static_cast<size_t>(frames));
  std::vector<double> latencies;
  x265_nal* nals = nullptr;
  uint32_t count = 0;
  x265_picture out;
  // The lambda reads the shared out picture and finds the handover time through its pts. The order
  // check fails when the coded frame's pts is not the one expected.
  const auto note = [&](int produced, Clock::time_point at, int64_t expected) {
    if (produced <= 0) return;
    latencies.push_back(std::chrono::duration<double, std::milli>(at - given[size_t(out.pts)]).count());
    if (out.pts != expected) r.one_in_one_out = false;
  };
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const Picture& p = pictures[size_t(i) % pictures.size()];
    x265_picture in;
    api->picture_init(param, &in);
    // A bitDepth of 16 matches the uint16_t samples. Strides are in bytes: width × 2 for luma, and
    // width for chroma, which holds width / 2 samples of 2 bytes each.
    in.bitDepth = 16;
    in.colorSpace = X265_CSP_I420;
    in.planes[0] = const_cast<uint16_t*>(p.y.data());
    in.planes[1] = const_cast<uint16_t*>(p.cb.data());
    in.planes[2] = const_cast<uint16_t*>(p.cr.data());
    in.stride[0] = width * 2;
    in.stride[1] = in.stride[2] = width;  // (width / 2) samples of two bytes
    in.pts = i;
    // out is reinitialised before every call, since the encoder fills it.
    api->picture_init(param, &out);
    given[size_t(i)] = Clock::now();
    const int produced = api->encoder_encode(encoder, &nals, &count, &in, &out);
    if (produced < 0) {
      r.error = "encode";
      break;
    }
    // A return of 0 means the encoder kept the picture, which breaks one-in-one-out.
    if (produced == 0) r.one_in_one_out = false;
    note(produced, Clock::now(), i);
  }
  // Passing a null picture drains the frames the encoder still holds. expected is out.pts here, so
  // draining never changes the flag; a held picture has already cleared it.
  for (;;) {  // flush what the encoder still holds
    api->picture_init(param, &out);
    const int produced = api->encoder_encode(encoder, &nals, &count, nullptr, &out);
    if (produced <= 0) break;
    note(produced, Clock::now(), out.pts);
  }
  // The elapsed time includes draining, so fps reflects every picture coded.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  api->encoder_close(encoder);
  api->param_free(param);
  if (!r.error.empty()) return r;
  std::sort(latencies.begin(), latencies.end());
  // A run that produced no coded frame counts as failed even without an error.
  r.ok = !latencies.empty();
  r.fps = frames / seconds;
  double sum = 0;
  for (double l : latencies) sum += l;
  r.latency_mean = latencies.empty() ? 0 : sum / double(latencies.size());
  // With 100 latencies the index is min(99, 95) = 95, the 96th smallest; with 1 latency it is 0.
  r.latency_p95 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, size_t(0.95 * latencies.size()))];
  return r;
}

// The first entry must stay the encoder's own settings: main probes with it and normally takes its
// rate as the base.
std::vector<Variation> Variations() {
  return {
      {"encoder's own settings", {}, ""},
      {"no wavefront", {{"wpp", "0"}}, ""},
      {"2 slices", {{"slices", "2"}}, ""},
      {"4 slices", {{"slices", "4"}}, ""},
      {"4 slices, no wavefront", {{"slices", "4"}, {"wpp", "0"}}, ""},
      {"parallel motion estimation", {{"pme", "1"}}, ""},
      {"parallel mode decision", {{"pmode", "1"}}, ""},
      {"pool of 1 thread", {{"pools", "1"}}, ""},
      {"pool of 3 threads", {{"pools", "3"}}, ""},
      {"2 frame threads", {{"frame-threads", "2"}}, ""},
      {"3 frame threads", {{"frame-threads", "3"}}, ""},
      {"look-ahead 4 frames, 2 slices", {{"rc-lookahead", "4"}, {"lookahead-slices", "2"}}, ""},
      {"preset superfast", {}, "superfast"},
      {"preset veryfast", {}, "veryfast"},
  };
}

// Splits on commas and keeps only entries that parse as WxH with both values positive. For example
// "3040x1424,bad,1536x720" yields two sizes.
std::vector<std::pair<int, int>> ParseSizes(const std::string& text) {
  std::vector<std::pair<int, int>> sizes;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    int w = 0, h = 0;
    if (std::sscanf(text.substr(at, comma - at).c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
      sizes.emplace_back(w, h);
    at = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;  // 0: about three seconds' worth, judged from the first run
  int rounds = 2;
  std::string sizes_text = "3040x1424,1536x720";
  // Arguments are taken in pairs, so a final flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--frames") frames = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--sizes") sizes_text = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: bench_x265_settings [--frames N] [--rounds N] [--sizes WxH,...]\n");
      return 2;
    }
  }
  const auto variations = Variations();
  for (const auto& [width, height] : ParseSizes(sizes_text)) {
    std::vector<Picture> pictures;
    // Eight pictures are made, and Measure cycles through them by index modulo 8.
    for (int i = 0; i < 8; ++i) pictures.push_back(MakePicture(width, height, i));
    int n = frames;
    if (n <= 0) {
      // A 10-picture probe sets about three seconds' worth of pictures: 30 fps gives 90. The clamp
      // keeps the count between 20 and 240, so a failed probe with fps 0 gives 20.
      const Result probe = Measure(width, height, variations[0], pictures, 10);
      n = std::clamp(int(3.0 * probe.fps), 20, 240);
    }
    // Rounds take turns through the list so that load from elsewhere falls
    // on every setting alike; the median round counts.
    std::map<std::string, std::vector<Result>> runs;
    for (int round = 0; round < rounds; ++round)
      for (const Variation& v : variations) runs[v.name].push_back(Measure(width, height, v, pictures, n));
    std::printf("\nx265 on %dx%d, %d pictures per run, median of %d rounds (base: %s)\n", width, height, n, rounds,
                qv::video::X265CommandLine(StreamConfiguration(width, height)).c_str());
    std::printf("%-32s %9s %9s %12s %11s %15s\n", "setting", "fps", "x base", "latency ms", "p95 ms", "one-in-one-out");
    double base_fps = 0;
    for (const Variation& v : variations) {
      std::vector<Result>& rs = runs[v.name];
      // The median is chosen by fps; its latency figures come from that same run.
      std::sort(rs.begin(), rs.end(), [](const Result& a, const Result& b) { return a.fps < b.fps; });
      const Result& r = rs[rs.size() / 2];
      if (!r.ok) {
        std::printf("%-32s failed: %s\n", v.name.c_str(), r.error.c_str());
        continue;
      }
      // The base rate comes from the first row that succeeded, which is the encoder's own settings
      // unless that row failed.
      if (base_fps == 0) base_fps = r.fps;
      std::printf("%-32s %9.2f %9.2f %12.1f %11.1f %15s\n", v.name.c_str(), r.fps, r.fps / base_fps, r.latency_mean,
                  r.latency_p95, r.one_in_one_out ? "yes" : "no");
      std::fflush(stdout);
    }
  }
  return 0;
}
