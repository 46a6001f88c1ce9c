// Sustained frames per second through tav_stream_send_frame (colour
// conversion, encoding, packetising, sending to a headset client on
// loopback) with each encoder backend that runs on any machine -- libx265
// directly and libx265 through libavcodec -- against Debian's x265 program
// encoding the same pictures with the same settings, measured in the same
// run.
//
// The three take turns for several rounds (the order rotates every round)
// and each ratio is the median of the per-round ratios, so that load from
// other programs on the machine affects every side alike. x265 reads the
// converted pictures from a pipe, so disk speed does not enter its time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ffi/pipeline_counters.h"
#include "ffi/stream_state.h"
#include "headset_client.h"
#include "qv/gpu/gpu.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/pixel_buffer_ref.h"
#include "qv/video/pixel_format.h"
#include "stream_stats.h"
#include "tav/tav_stream.h"
#include "tav_conv.h"
#include "vt_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using TextureRef = qv::gpu::Ref<qv::gpu::Texture>;

// The stream size a headset of today asks for, one second of frames.
struct Options {
  uint32_t width_per_eye = 1520;
  uint32_t height = 1424;
  uint32_t frames = 90;
  uint32_t distinct = 8;  // pictures cycled through
  uint32_t repeat = 3;    // rounds, each side once per round
  uint32_t fps = 90;
  std::string work_dir = (std::filesystem::temp_directory_path() / "qv_bench_encode").string();
};

struct EyePair {
  TextureRef left, right;
};

// A moving, smooth picture with some detail, so the encoder has real work.
TextureRef eye_texture(uint32_t w, uint32_t h, uint32_t frame, int eye) {
  qv::gpu::TextureDescriptor d;
  d.format = qv::gpu::PixelFormat::RGBA8Unorm;
  d.width = w;
  d.height = h;
  auto t = TextureRef::Adopt(qv::gpu::DefaultDevice()->NewTexture(d));
  uint8_t* p = t->Data();
  uint32_t noise = 12345u + frame * 977u + eye;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double phase = 0.2 * frame + 1.1 * eye;
      uint8_t* px = p + (size_t(y) * w + x) * 4;
      const int grain = int(noise >> 29) - 4;
      px[0] = uint8_t(std::clamp(128 + int(100 * std::sin(x / 23.0 + phase)) + grain, 0, 255));
      px[1] = uint8_t(std::clamp(30 + int(190.0 * y / h) + grain, 0, 255));
      px[2] = uint8_t(std::clamp(128 + int(90 * std::cos((x + 2.0 * y) / 41.0 - phase)) + grain, 0, 255));
      px[3] = 255;
    }
  return t;
}

TavFrameMeta meta_for(uint64_t index) {
  TavFrameMeta m{};
  m.source_frame_index = index;
  m.render_orientation[3] = 1.0f;
  for (int i = 0; i < 4; ++i) m.left_tangents[i] = m.right_tangents[i] = 1.0f;
  m.pose_record_match = 1;
  return m;
}

// The converted pictures as x265 reads them with --input-csp i420
// --input-depth 16: Y, then Cb, then Cr, 16-bit little-endian samples.
using RawFrame = std::vector<uint16_t>;

bool convert_raw_i420(const std::vector<EyePair>& eyes, const Options& o, std::vector<RawFrame>* frames,
                      std::vector<qv::video::PixelBufferRef>* pictures) {
  const int w = int(2 * o.width_per_eye), h = int(o.height);
  for (const auto& e : eyes) {
    auto* pb = qv::video::PixelBuffer::Allocate(w, h, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange);
    if (pb == nullptr) return false;
    if (tav_conv_rect(pb, e.left.get(), 0, e.right.get(), 0) != 0) {
      pb->Release();
      return false;
    }
    RawFrame raw;
    raw.reserve(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y) raw.insert(raw.end(), pb->PlaneRow(0, y), pb->PlaneRow(0, y) + w);
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) raw.push_back(pb->PlaneRow(1, y)[2 * x + c]);
    pictures->push_back(qv::video::PixelBufferRef::Adopt(pb));
    frames->push_back(std::move(raw));
  }
  return true;
}

struct FacadeRun {
  double seconds = 0;
  uint64_t units_received = 0;
  uint64_t pool_retries = 0;
  std::string x265_settings;
  std::string encoder;  // the backend that coded
};

// The facade's backends measured, by their KEST_ENCODER names.
const char* const kBackends[] = {"x265", "libavcodec-x265"};

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds patience) {
  const auto until = Clock::now() + patience;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return condition();
}

// Frames through the facade to a headset client on this machine. A frame
// that meets a full pool is offered again, so the rate is what the pipeline
// sustains without dropping.
bool run_facade(const char* backend, const std::vector<EyePair>& eyes, const Options& o, FacadeRun* out) {
  // Read when the stream's encoder opens, at its first frame.
  setenv("KEST_ENCODER", backend, 1);
  headset_sim::StreamStats stats;
  headset_sim::SimOptions sim;
  sim.quiet = true;
  TavStream* stream = tav_stream_start(o.width_per_eye, o.height, o.fps);
  auto client = std::make_unique<headset_sim::HeadsetClient>(sim, stats);
  if (!client->connect(std::chrono::seconds(5)) ||
      !wait_for([&] { return tav_stream_is_connected(stream); }, std::chrono::seconds(5))) {
    tav_stream_stop(stream);
    std::fprintf(stderr, "bench_encode: the local client did not connect\n");
    return false;
  }
  auto& counters = tavsrv::ffi::pipeline_counters();
  const uint64_t ok_before = counters.encode_submit_ok.load();
  const auto start = Clock::now();
  for (uint32_t i = 0; i < o.frames; ++i) {
    const EyePair& e = eyes[i % eyes.size()];
    const TavFrameMeta meta = meta_for(i);
    for (;;) {
      const uint64_t ok = counters.encode_submit_ok.load();
      if (tav_stream_send_frame(stream, e.left.get(), e.right.get(), 0, 0, int64_t(i) * 11'111'111, i, &meta) != 0) {
        tav_stream_stop(stream);
        std::fprintf(stderr, "bench_encode: tav_stream_send_frame failed\n");
        return false;
      }
      if (counters.encode_submit_ok.load() != ok) break;
      ++out->pool_retries;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  stream->encoder->finish();  // every unit encoded and sent
  const auto end = Clock::now();
  out->seconds = std::chrono::duration<double>(end - start).count();
  char settings[4096];
  vt_encoder_x265_settings(stream->encoder->raw(), settings, sizeof(settings));
  out->x265_settings = settings;
  char name[64];
  vt_encoder_name(stream->encoder->raw(), name, sizeof(name));
  out->encoder = name;
  const uint64_t submitted = counters.encode_submit_ok.load() - ok_before;
  wait_for([&] { return stats.snapshot().video_units >= submitted; }, std::chrono::seconds(5));
  out->units_received = stats.snapshot().video_units;
  tav_stream_stop(stream);
  client.reset();
  if (out->encoder != backend) {
    std::fprintf(stderr, "bench_encode: %s was asked for but %s coded\n", backend, out->encoder.c_str());
    return false;
  }
  return submitted == o.frames;
}

// Seconds the x265 program takes for o.frames pictures fed through its
// standard input, from its start to its exit; negative on failure.
double run_x265(const std::string& settings, const std::vector<RawFrame>& frames, const Options& o,
                const std::string& output) {
  const std::string command = "x265 " + settings + " --input - --output " + output + " >/dev/null 2>&1";
  const auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) {
    std::fprintf(stderr, "bench_encode: cannot start x265: %s\n", std::strerror(errno));
    return -1;
  }
  bool written = true;
  for (uint32_t i = 0; i < o.frames && written; ++i) {
    const RawFrame& raw = frames[i % frames.size()];
    written = std::fwrite(raw.data(), 2, raw.size(), pipe) == raw.size();
  }
  const int status = pclose(pipe);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!written || status != 0) {
    std::fprintf(stderr, "bench_encode: x265 failed (%d): %s\n", status, command.c_str());
    return -1;
  }
  return seconds;
}

// The stream's encoder layer on one backend, with the settings the stream
// gives it; its coded units are dropped.
struct VtEncoderDeleter {
  void operator()(VtEncoder* encoder) const { vt_encoder_destroy(encoder); }
};
using VtEncoderPtr = std::unique_ptr<VtEncoder, VtEncoderDeleter>;

VtEncoderPtr stream_encoder(const char* backend, const Options& o) {
  setenv("KEST_ENCODER", backend, 1);
  const auto ignore = [](void*, const uint8_t*, size_t, int, uint64_t, uint64_t) {};
  VtEncoderPtr encoder(vt_encoder_create(int32_t(2 * o.width_per_eye), int32_t(o.height), int32_t(o.fps),
                                         int32_t(std::atoll(std::getenv("KEST_BITRATE_MBPS")) * 1'000'000), ignore,
                                         nullptr));
  char name[64] = {};
  vt_encoder_name(encoder.get(), name, sizeof(name));
  if (std::strcmp(name, backend) != 0) return nullptr;
  return encoder;
}

// The two backends alone, taking turns picture by picture (the first of
// each pair alternates), so that the machine's other load falls on both
// alike: seconds each spent coding the same o.frames pictures.
bool run_backends_interleaved(const std::vector<qv::video::PixelBufferRef>& pictures, const Options& o,
                              double seconds[2]) {
  VtEncoderPtr encoders[2];
  for (int b = 0; b < 2; ++b) {
    encoders[b] = stream_encoder(kBackends[b], o);
    if (!encoders[b]) {
      std::fprintf(stderr, "bench_encode: cannot open the %s session\n", kBackends[b]);
      return false;
    }
    seconds[b] = 0;
  }
  for (uint32_t i = 0; i < o.frames; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const int b = (turn + int(i)) % 2;
      // The encoder takes a reference of its own to the picture.
      qv::video::PixelBufferRef picture = pictures[i % pictures.size()];
      const auto start = Clock::now();
      if (vt_encoder_encode_pb(encoders[b].get(), picture.Detach(), uint64_t(i) * 11'111'111, 0, i) != 0) {
        return false;
      }
      vt_encoder_finish(encoders[b].get());
      seconds[b] += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (a == "--work-dir") o->work_dir = argv[i + 1];
    else if (v <= 0) return false;
    else if (a == "--width-per-eye") o->width_per_eye = uint32_t(v);
    else if (a == "--height") o->height = uint32_t(v);
    else if (a == "--frames") o->frames = uint32_t(v);
    else if (a == "--distinct") o->distinct = uint32_t(v);
    else if (a == "--repeat") o->repeat = uint32_t(v);
    else return false;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: bench_encode [--width-per-eye N] [--height N] [--frames N] [--distinct N] [--repeat N] "
                 "[--work-dir DIR]\n");
    return 2;
  }
  // The stream's production settings unless the caller chose others.
  setenv("KEST_BITRATE_MBPS", "100", 0);
  setenv("KEST_GOP", "12", 0);
  std::filesystem::create_directories(o.work_dir);
  const std::string hevc = (std::filesystem::path(o.work_dir) / "x265_out.hevc").string();

  std::vector<EyePair> eyes;
  for (uint32_t i = 0; i < o.distinct; ++i)
    eyes.push_back({eye_texture(o.width_per_eye, o.height, i, 0), eye_texture(o.width_per_eye, o.height, i, 1)});
  std::vector<RawFrame> raw;
  std::vector<qv::video::PixelBufferRef> pictures;
  if (!convert_raw_i420(eyes, o, &raw, &pictures)) {
    std::fprintf(stderr, "bench_encode: cannot convert the pictures\n");
    return 1;
  }

  // Rounds taking turns; the order rotates every round so that no side
  // always runs on the heels of the same other. The x265 program needs the
  // facade's settings, so the first round starts with a backend.
  constexpr size_t kSides = std::size(kBackends) + 1;  // the last is the x265 program
  std::vector<std::vector<double>> seconds(kSides), ratios(kSides);
  std::vector<double> libav_over_direct;
  FacadeRun facade;
  for (uint32_t r = 0; r < o.repeat; ++r) {
    std::vector<FacadeRun> runs(std::size(kBackends));
    std::vector<double> round(kSides, 0.0);
    for (size_t turn = 0; turn < kSides; ++turn) {
      const size_t side = (turn + r) % kSides;
      if (side < std::size(kBackends)) {
        if (!run_facade(kBackends[side], eyes, o, &runs[side])) return 1;
        facade = runs[side];
        round[side] = runs[side].seconds;
      } else {
        round[side] = run_x265(facade.x265_settings, raw, o, hevc);
        if (round[side] <= 0) return 1;
      }
    }
    std::printf("round %u:", r + 1);
    for (size_t side = 0; side < kSides; ++side) {
      seconds[side].push_back(round[side]);
      ratios[side].push_back(round[kSides - 1] / round[side]);  // (frames / ours) / (frames / theirs)
      std::printf(" %s %.2f fps (%.3f)%s", side + 1 < kSides ? kBackends[side] : "x265 program", o.frames / round[side],
                  ratios[side].back(), side + 1 < kSides ? "," : "\n");
    }
    libav_over_direct.push_back(round[0] / round[1]);
    std::fflush(stdout);
  }
  std::filesystem::remove(hevc);

  std::printf("\nencode benchmark: %ux%u stream (2 x %ux%u), %u frames (%u distinct), %s Mbit/s, gop %s, %u rounds\n",
              2 * o.width_per_eye, o.height, o.width_per_eye, o.height, o.frames, o.distinct,
              std::getenv("KEST_BITRATE_MBPS"), std::getenv("KEST_GOP"), o.repeat);
  std::printf("x265 settings: %s\n\n", facade.x265_settings.c_str());
  std::printf("%-66s %9s %9s %9s\n", "path (medians over the rounds)", "seconds", "fps", "/ x265");
  for (size_t side = 0; side < kSides; ++side) {
    const std::string label =
        side + 1 < kSides ? std::string("tav_stream_send_frame, KEST_ENCODER=") + kBackends[side]
                          : std::string("x265 command line (same pictures, same settings)");
    std::printf("%-66s %9.3f %9.2f %9.3f\n", label.c_str(), median(seconds[side]), o.frames / median(seconds[side]),
                median(ratios[side]));
  }
  // The backends alone, picture by picture in turns, for the cost of the
  // libavcodec path itself.
  double alone[2] = {0, 0};
  if (!run_backends_interleaved(pictures, o, alone)) return 1;
  std::printf("%-66s %9.3f %9.2f\n", "compression session alone, x265 (pictures in turns with the next)", alone[0],
              o.frames / alone[0]);
  std::printf("%-66s %9.3f %9.2f\n", "compression session alone, libavcodec-x265", alone[1], o.frames / alone[1]);
  std::printf("\nsessions alone, picture by picture: libavcodec-x265 / x265 directly = %.3f (target >= 0.95)\n",
              alone[0] / alone[1]);
  std::printf("\nfacade / x265 program: medians of the per-round ratios (target >= 0.9); libavcodec-x265 / x265 "
              "directly = %.3f (target >= 0.95: the libavcodec path costs at most 5 %%); units received by the "
              "client in the last run: %llu; full-pool retries: %llu\n",
              median(libav_over_direct), static_cast<unsigned long long>(facade.units_received),
              static_cast<unsigned long long>(facade.pool_retries));
  return 0;
}
