// Converts one stereo frame (two 1520 x 1424 RGBA eye images) into a
// 3040 x 1424 10-bit 4:2:0 picture with tav_conv_rect, without and with
// foveation, and compares it with libswscale converting the same RGBA
// picture to P010 (BT.709, limited range) and with a memcpy of the same
// bytes. Prints medians and ratios (peer time / our time: above 1 means we
// are faster).
//
// A second table times the layer compositing: the same conversion through
// tav_conv_rect_layers with no layer, and with a 1024 x 512 quad that covers
// a quarter of each eye (blended, opaque, and over sRGB eye images), against
// tav_conv_rect alone ("layers" runs only it).
//
// The machine may be shared, so the contenders take turns: every round
// times each of them once, and the ratios are medians of the per-round
// ratios, which a load that comes and goes affects alike.
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qv/gpu/gpu.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/pixel_format.h"
#include "tav_conv.h"

namespace {

constexpr int kEyeWidth = 1520;
constexpr int kHeight = 1424;
constexpr int kWidth = 2 * kEyeWidth;
constexpr int kRounds = 41;

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

// Wall and CPU time (all threads) of one run.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

Timing TimeOnce(const std::function<void()>& work) {
  const double cpu_start = ProcessCpuMs();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          ProcessCpuMs() - cpu_start};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The per-round timings of every contender.
struct Rounds {
  std::vector<std::string> names;
  std::vector<std::vector<Timing>> times;  // [contender][round]

  Timing MedianOf(std::size_t c) const {
    std::vector<double> wall, cpu;
    for (const Timing& t : times[c]) wall.push_back(t.wall_ms), cpu.push_back(t.cpu_ms);
    return {Median(wall), Median(cpu)};
  }
  // Median over rounds of peer time / our time.
  Timing RatioOf(std::size_t peer, std::size_t ours) const {
    std::vector<double> wall, cpu;
    for (std::size_t r = 0; r < times[ours].size(); ++r) {
      wall.push_back(times[peer][r].wall_ms / times[ours][r].wall_ms);
      cpu.push_back(times[peer][r].cpu_ms / times[ours][r].cpu_ms);
    }
    return {Median(wall), Median(cpu)};
  }
};

Rounds TakeTurns(const std::vector<std::pair<std::string, std::function<void()>>>& contenders) {
  Rounds rounds;
  rounds.times.resize(contenders.size());
  for (const auto& c : contenders) {
    rounds.names.push_back(c.first);
    c.second();  // warm caches, tables and threads
  }
  for (int r = 0; r < kRounds; ++r)
    for (std::size_t c = 0; c < contenders.size(); ++c) rounds.times[c].push_back(TimeOnce(contenders[c].second));
  return rounds;
}

// A smooth picture with some noise, like rendered content.
void FillPicture(std::vector<std::uint8_t>& rgba) {
  std::mt19937 rng(5);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>((x * 255) / kWidth + rng() % 8);
      p[1] = static_cast<std::uint8_t>((y * 255) / kHeight + rng() % 8);
      p[2] = static_cast<std::uint8_t>(((x + y) * 127) / (kWidth + kHeight) + rng() % 8);
      p[3] = 255;
    }
}

qv::gpu::Ref<qv::gpu::Texture> EyeTexture(const std::vector<std::uint8_t>& rgba, int eye,
                                          qv::gpu::PixelFormat format = qv::gpu::PixelFormat::RGBA8Unorm) {
  qv::gpu::TextureDescriptor d;
  d.format = format;
  d.width = kEyeWidth;
  d.height = kHeight;
  auto t = qv::gpu::Ref<qv::gpu::Texture>::Adopt(qv::gpu::DefaultDevice()->NewTexture(d));
  t->ReplaceRegion(0, 0, kEyeWidth, kHeight, 0, rgba.data() + eye * kEyeWidth * 4, kWidth * 4);
  return t;
}

SwsContext* NewSwscale(int threads) {
  SwsContext* ctx = sws_alloc_context();
  av_opt_set_int(ctx, "srcw", kWidth, 0);
  av_opt_set_int(ctx, "srch", kHeight, 0);
  av_opt_set_int(ctx, "src_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(ctx, "dstw", kWidth, 0);
  av_opt_set_int(ctx, "dsth", kHeight, 0);
  av_opt_set_int(ctx, "dst_format", AV_PIX_FMT_P010LE, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_BILINEAR, 0);
  if (threads > 1 && av_opt_set_int(ctx, "threads", threads, 0) < 0) {
    sws_freeContext(ctx);
    return nullptr;
  }
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    sws_freeContext(ctx);
    return nullptr;
  }
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // RGB in full range, YUV out in limited range, BT.709 matrix.
  sws_setColorspaceDetails(ctx, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  return ctx;
}

// A 1024 x 512 panel with a soft alpha edge, 1 m ahead and 1 m wide and
// high: with both eyes' tangents at +-1 it covers half of each eye's width
// and height.
qv::gpu::Ref<qv::gpu::Texture> PanelTexture() {
  qv::gpu::TextureDescriptor d;
  d.format = qv::gpu::PixelFormat::RGBA8Unorm_sRGB;
  d.width = 1024;
  d.height = 512;
  auto t = qv::gpu::Ref<qv::gpu::Texture>::Adopt(qv::gpu::DefaultDevice()->NewTexture(d));
  for (std::uint32_t y = 0; y < d.height; ++y) {
    std::uint8_t* row = t->Row(y);
    for (std::uint32_t x = 0; x < d.width; ++x) {
      const std::uint32_t edge = std::min({x, y, d.width - 1 - x, d.height - 1 - y});
      row[4 * x] = static_cast<std::uint8_t>(x / 4), row[4 * x + 1] = static_cast<std::uint8_t>(y / 2);
      row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
      row[4 * x + 3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, 128 + 4 * edge));
    }
  }
  return t;
}

std::vector<TavConvLayer> PanelLayers(qv::gpu::Texture* panel) {
  std::vector<TavConvLayer> layers(2);
  for (std::uint32_t eye = 0; eye < 2; ++eye) {
    TavConvLayer& l = layers[eye];
    l = TavConvLayer{};
    l.texture = panel;
    l.rect_width = static_cast<std::int32_t>(panel->Width());
    l.rect_height = static_cast<std::int32_t>(panel->Height());
    l.eye = eye;
    l.kind = TAV_CONV_LAYER_QUAD;
    l.flags = TAV_CONV_BLEND_SOURCE_ALPHA;
    l.orientation[3] = 1.0f;
    l.position[2] = -1.0f;
    l.shape[0] = 1.0f, l.shape[1] = 1.0f;
    l.eye_fov[0] = -1.0f, l.eye_fov[1] = 1.0f, l.eye_fov[2] = 1.0f, l.eye_fov[3] = -1.0f;
  }
  return layers;
}

// The layer table: ratios of each run to the plain conversion of the same round.
// The quad is also drawn opaque, and over eye images in sRGB codes (whose
// own plain conversion is timed too).
int RunLayerTable(qv::video::PixelBuffer* buffer, qv::gpu::Texture* left, qv::gpu::Texture* right,
                  qv::gpu::Texture* left_srgb, qv::gpu::Texture* right_srgb) {
  auto panel = PanelTexture();
  const std::vector<TavConvLayer> layers = PanelLayers(panel.get());
  std::vector<TavConvLayer> opaque = layers;
  for (TavConvLayer& l : opaque) l.flags = 0;
  int status = 0;
  tav_conv_set_fovea(0.0f, 0.0f);
  const Rounds rounds = TakeTurns({
      {"tav_conv_rect", [&] { status |= tav_conv_rect(buffer, left, 0, right, 0); }},
      {"tav_conv_rect_layers, none",
       [&] { status |= tav_conv_rect_layers(buffer, left, 0, right, 0, nullptr, 0, TAV_CONV_EYES_WRITABLE); }},
      {"tav_conv_rect_layers, quad",
       [&] {
         status |= tav_conv_rect_layers(buffer, left, 0, right, 0, layers.data(), 2, TAV_CONV_EYES_WRITABLE);
       }},
      {"tav_conv_rect_layers, opaque",
       [&] {
         status |= tav_conv_rect_layers(buffer, left, 0, right, 0, opaque.data(), 2, TAV_CONV_EYES_WRITABLE);
       }},
      {"tav_conv_rect, sRGB eyes", [&] { status |= tav_conv_rect(buffer, left_srgb, 0, right_srgb, 0); }},
      {"quad over sRGB eyes",
       [&] {
         status |= tav_conv_rect_layers(buffer, left_srgb, 0, right_srgb, 0, layers.data(), 2,
                                        TAV_CONV_EYES_WRITABLE);
       }},
  });
  if (status != 0) {
    std::fprintf(stderr, "tav_conv_rect_layers failed (%d)\n", status);
    return 1;
  }
  std::printf("layers over 2 x %d x %d, fovea off: a 1024 x 512 quad covering a quarter of each eye\n", kEyeWidth,
              kHeight);
  std::printf("%-30s %8s %8s %22s\n", "", "wall ms", "cpu ms", "time / tav_conv_rect");
  for (std::size_t c = 0; c < rounds.names.size(); ++c) {
    const Timing t = rounds.MedianOf(c);
    const Timing r = rounds.RatioOf(c, 0);  // this run's time over the plain conversion's
    std::printf("%-30s %8.2f %8.2f %14.3f (%.3f)\n", rounds.names[c].c_str(), t.wall_ms, t.cpu_ms, r.wall_ms,
                r.cpu_ms);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "profile-plain" or "profile-fovea" runs only that conversion, for a profiler.
  const std::string only = argc > 1 ? argv[1] : "";
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  FillPicture(rgba);
  auto left = EyeTexture(rgba, 0);
  auto right = EyeTexture(rgba, 1);
  auto* buffer = qv::video::PixelBuffer::Allocate(kWidth, kHeight, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange);
  if (!buffer) return 1;

  int status = 0;
  const auto convert = [&] { status |= tav_conv_rect(buffer, left.get(), 0, right.get(), 0); };
  tav_conv_set_brightness(1.0f);
  tav_conv_set_fovea_axes(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  if (only == "profile-plain" || only == "profile-fovea") {
    tav_conv_set_fovea(only == "profile-fovea" ? 1.0f : 0.0f, 1.0f);
    for (int i = 0; i < 200; ++i) convert();
    buffer->Release();
    return status == 0 ? 0 : 1;
  }
  auto left_srgb = EyeTexture(rgba, 0, qv::gpu::PixelFormat::RGBA8Unorm_sRGB);
  auto right_srgb = EyeTexture(rgba, 1, qv::gpu::PixelFormat::RGBA8Unorm_sRGB);
  if (only == "layers") {
    const int layer_status = RunLayerTable(buffer, left.get(), right.get(), left_srgb.get(), right_srgb.get());
    buffer->Release();
    return layer_status;
  }
  const auto convert_plain = [&] {
    tav_conv_set_fovea(0.0f, 0.0f);
    convert();
  };
  const auto convert_fovea = [&] {
    tav_conv_set_fovea(1.0f, 1.0f);
    convert();
  };

  std::vector<std::uint16_t> p010_y(static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<std::uint16_t> p010_uv(static_cast<std::size_t>(kWidth) * kHeight / 2);
  const std::uint8_t* src[1] = {rgba.data()};
  const int src_stride[1] = {kWidth * 4};
  std::uint8_t* dst[2] = {reinterpret_cast<std::uint8_t*>(p010_y.data()),
                          reinterpret_cast<std::uint8_t*>(p010_uv.data())};
  const int dst_stride[2] = {kWidth * 2, kWidth * 2};
  SwsContext* sws1 = NewSwscale(1);
  if (!sws1) return 1;
  SwsContext* sws2 = NewSwscale(2);
  std::vector<std::uint8_t> copy(rgba.size());

  std::vector<std::pair<std::string, std::function<void()>>> contenders = {
      {"tav_conv_rect, fovea off", convert_plain},
      {"tav_conv_rect, fovea k=1", convert_fovea},
      {"swscale RGBA->P010 709 lim.", [&] { sws_scale(sws1, src, src_stride, 0, kHeight, dst, dst_stride); }},
      {"memcpy of the RGBA bytes",
       [&] {
         std::memcpy(copy.data(), rgba.data(), rgba.size());
         asm volatile("" ::"r"(copy.data()) : "memory");
       }},
  };
  if (sws2)
    contenders.push_back(
        {"swscale, threads=2", [&] { sws_scale(sws2, src, src_stride, 0, kHeight, dst, dst_stride); }});
  const Rounds rounds = TakeTurns(contenders);
  double wall = 0, gpu = 0, queue = 0;
  tav_conv_last_timings(&wall, &gpu, &queue);
  sws_freeContext(sws1);
  if (sws2) sws_freeContext(sws2);
  if (status != 0) {
    std::fprintf(stderr, "tav_conv_rect failed (%d)\n", status);
    buffer->Release();
    return 1;
  }

  const char* gamma = std::getenv("KEST_CONV_GAMMA");
  std::printf("convert 2 x %d x %d RGBA8 -> 10-bit 4:2:0, KEST_CONV_GAMMA=%s (%d rounds taking turns, medians)\n",
              kEyeWidth, kHeight, gamma ? gamma : "unset (0.9)", kRounds);
  std::printf("ratios are peer time / our time per round (wall clock; CPU time of all threads in brackets)\n");
  std::printf("%-30s %8s %8s %16s %16s %16s\n", "", "wall ms", "cpu ms", "vs swscale", "vs swscale x2",
              "vs memcpy");
  constexpr std::size_t kSws = 2, kMemcpy = 3, kSws2 = 4;
  const auto ratio = [&](std::size_t peer, std::size_t ours) {
    if (peer >= rounds.times.size()) return std::string("-");
    const Timing t = rounds.RatioOf(peer, ours);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f (%.2f)", t.wall_ms, t.cpu_ms);
    return std::string(text);
  };
  for (std::size_t c = 0; c < rounds.names.size(); ++c) {
    const Timing t = rounds.MedianOf(c);
    std::printf("%-30s %8.2f %8.2f %16s %16s %16s\n", rounds.names[c].c_str(), t.wall_ms, t.cpu_ms,
                ratio(kSws, c).c_str(), ratio(kSws2, c).c_str(), ratio(kMemcpy, c).c_str());
  }
  std::printf("last conversion timings: wall %.2f ms, gpu %.2f ms, queue %.3f ms\n", wall, gpu, queue);
  std::printf("\n");
  const int layer_status = RunLayerTable(buffer, left.get(), right.get(), left_srgb.get(), right_srgb.get());
  buffer->Release();
  return layer_status;
}
