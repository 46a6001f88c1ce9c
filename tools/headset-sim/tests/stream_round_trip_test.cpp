// The streaming facade end to end on loopback: eye images go through
// tav_stream_send_frame, the colour conversion, x265 and the video sender to
// headset-sim's client, which reassembles, checks and decodes them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decoding_sink.h"
#include "ffi/pipeline_counters.h"
#include "ffi/stream_state.h"
#include "headset_client.h"
#include "qv/gpu/gpu.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/pixel_format.h"
#include "tav/tav_stream.h"
#include "tav_conv.h"
#include "test_pictures.h"

using namespace headset_sim;
using qv::video::testing::DecodedPicture;

namespace {

using Clock = std::chrono::steady_clock;

// Polls every 5 ms until the patience runs out (10 s by default), with one last check after the
// deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds patience = std::chrono::seconds(10)) {
  const auto until = Clock::now() + patience;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

using TextureRef = qv::gpu::Ref<qv::gpu::Texture>;

// A smooth moving picture (what rendered scenes look like to the encoder):
// waves and gradients, different for each eye and frame.
TextureRef eye_texture(uint32_t w, uint32_t h, int frame, int eye) {
  // An RGBA8 texture filled on the CPU through Data(), indexed as (y*w + x)*4 with no row padding.
  qv::gpu::TextureDescriptor d;
  d.format = qv::gpu::PixelFormat::RGBA8Unorm;
  d.width = w;
  d.height = h;
  auto t = TextureRef::Adopt(qv::gpu::DefaultDevice()->NewTexture(d));
  uint8_t* p = t->Data();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p + (size_t(y) * w + x) * 4;
      // The phase depends on frame and eye, so each eye of each frame differs. Red is a sine along
      // x, green a ramp down the rows from 40 to just under 210, blue a cosine along a diagonal,
      // and alpha is opaque.
      const double phase = 0.35 * frame + 1.3 * eye;
      px[0] = uint8_t(128 + 100 * std::sin(x / 13.0 + phase));
      px[1] = uint8_t(40 + 170.0 * y / h);
      px[2] = uint8_t(128 + 90 * std::cos((x + 2.0 * y) / 29.0 - phase));
      px[3] = 255;
    }
  return t;
}

// Identity orientation, unit tangents and a matched pose record let the unit pass the metadata
// check. 0.125 is exact in float, so UnitLog can compare the jitter with ==.
TavFrameMeta meta_for(uint64_t index) {
  TavFrameMeta m{};
  m.source_frame_index = index;
  m.tracking_sequence_used_by_ue = 1000 + index;
  m.render_orientation[3] = 1.0f;
  for (int i = 0; i < 4; ++i) m.left_tangents[i] = m.right_tangents[i] = 1.0f;
  m.pose_record_match = 1;
  m.jitter[0] = 0.125f;
  return m;
}

// Records what the decoding sink passes on: every unit's keyframe flag by frame.
class UnitLog final : public AccessUnitSink {
 public:
  // The keyframe flag is stored by frame index. A repeated index overwrites the entry, so count()
  // is the number of distinct frames.
  void on_video_unit(const VideoUnit& unit) override {
    std::lock_guard lock(mutex_);
    keyframe_[unit.metadata.source_frame_index] = unit.keyframe;
    // Once a unit arrives with a different jitter, jitter_ok stays false.
    jitter_ok_ = jitter_ok_ && unit.metadata.jitter[0] == 0.125f;
  }
  void on_depth_unit(const DepthUnit& unit) override {
    std::lock_guard lock(mutex_);
    depth_.push_back(unit);
  }
  std::vector<DepthUnit> depth() const {
    std::lock_guard lock(mutex_);
    return depth_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return keyframe_.size();
  }
  std::map<uint64_t, bool> keyframes() const {
    std::lock_guard lock(mutex_);
    return keyframe_;
  }
  bool jitter_ok() const {
    std::lock_guard lock(mutex_);
    return jitter_ok_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, bool> keyframe_;
  std::vector<DepthUnit> depth_;
  bool jitter_ok_ = true;
};

// One stream with one connected headset client.
class StreamRun {
 public:
  // Members are built in declaration order, so log_ exists before sink_ takes its address. The
  // stream starts before the client that connects to it.
  StreamRun(uint32_t width, uint32_t height, DecodeOptions options = {}, DecodingSink::PictureHook hook = {})
      : sink_(options, &log_, std::move(hook)) {
    stream_ = tav_stream_start(width, height, 90);
    SimOptions sim;
    sim.duration_s = 1;
    sim.quiet = true;
    client_ = std::make_unique<HeadsetClient>(sim, sink_);
  }
  // The stream is stopped before the client is dropped.
  ~StreamRun() {
    tav_stream_stop(stream_);
    client_.reset();
  }

  bool connect() {
    // Connected means both ends agree: the client's handshake succeeded and the stream reports a
    // connection.
    return client_->connect(std::chrono::seconds(5)) && eventually([&] { return tav_stream_is_connected(stream_); });
  }
  // Stops the stream (flushing the encoder), waits for `expected` units and
  // finishes decoding.
  bool stop_and_collect(size_t expected) {
    stream_ = tav_stream_stop(stream_);
    // Waits for the expected number of distinct frames. The client is dropped before
    // sink_.finish(), so no unit arrives while the sink finishes, and the cleanup runs whether or
    // not the count was reached.
    const bool all = eventually([&] { return log_.count() >= expected; });
    client_.reset();
    sink_.finish();
    return all;
  }

  TavStream* stream() { return stream_; }
  HeadsetClient& client() { return *client_; }
  const UnitLog& log() const { return log_; }
  DecodeReport report() const { return sink_.report(); }

 private:
  UnitLog log_;
  DecodingSink sink_;
  TavStream* stream_ = nullptr;
  std::unique_ptr<HeadsetClient> client_;
};

struct EyePair {
  TextureRef left, right;
};

class StreamRoundTrip : public ::testing::Test {
 protected:
  // Clears every KEST_ variable these tests set, so no value carries over between tests in the
  // process; the bitrate is set afresh for each test.
  void SetUp() override {
    for (const char* name : {"KEST_GOP", "KEST_POOL_MAX", "KEST_STREAM_WIDTH_PER_EYE", "KEST_STREAM_HEIGHT_PER_EYE",
                             "KEST_MAX_FRAME_DELAY", "KEST_TARGET_FPS", "KEST_REFRESH", "KEST_IDR_MIN_INTERVAL_MS"})
      unsetenv(name);
    setenv("KEST_BITRATE_MBPS", "200", 1);
  }
};

TEST_F(StreamRoundTrip, DecodedPicturesMatchTheSourceAndTheStreamIsMain10) {
  constexpr uint32_t kW = 160, kH = 96;
  constexpr int kFrames = 12;
  std::vector<EyePair> eyes;
  std::vector<qv::video::PixelBuffer*> references;
  for (int i = 0; i < kFrames; ++i) {
    eyes.push_back({eye_texture(kW, kH, i, 0), eye_texture(kW, kH, i, 1)});
    // The same conversion into a buffer of our own gives the pictures the encoder saw.
    auto* ref = qv::video::PixelBuffer::Allocate(2 * kW, kH, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange);
    ASSERT_EQ(tav_conv_rect(ref, eyes.back().left.get(), 0, eyes.back().right.get(), 0), 0);
    references.push_back(ref);
  }

  std::mutex mutex;
  // Indexed by frame index. The hook fills it from the decoding side, hence the mutex.
  std::vector<std::array<double, 2>> psnr(kFrames, {0.0, 0.0});
  std::set<uint64_t> pictures_seen;
  const auto dump = std::filesystem::path(::testing::TempDir()) / "round_trip.hevc";
  const auto png_dir = std::filesystem::path(::testing::TempDir()) / "round_trip_png";
  std::filesystem::remove_all(png_dir);
  DecodeOptions options;
  options.dump_hevc = dump.string();
  options.png_dir = png_dir.string();
  options.png_every = 5;
  {
    StreamRun run(kW, kH, options, [&](const tavsrv::protocol::FrameMetadata& m, const DecodedPicture& picture) {
      std::lock_guard lock(mutex);
      pictures_seen.insert(m.source_frame_index);
      // A frame index beyond the references is recorded as seen but not measured, so indexing
      // stays in range.
      if (m.source_frame_index >= references.size()) return;
      psnr[m.source_frame_index] = {qv::video::testing::LumaPsnr(*references[m.source_frame_index], picture),
                                    qv::video::testing::ChromaPsnr(*references[m.source_frame_index], picture)};
    });
    ASSERT_TRUE(run.connect());
    for (int i = 0; i < kFrames; ++i) {
      const TavFrameMeta meta = meta_for(i);
      ASSERT_EQ(tav_stream_send_frame(run.stream(), eyes[i].left.get(), eyes[i].right.get(), 0, 0,
                                      int64_t(i) * 11'111'111, i, &meta),
                0);
    }
    ASSERT_TRUE(run.stop_and_collect(kFrames));
    const DecodeReport report = run.report();
    EXPECT_EQ(report.decoded, uint64_t(kFrames));
    EXPECT_EQ(report.decode_errors, 0u);
    EXPECT_EQ(report.metadata_errors, 0u);
    EXPECT_EQ(report.width, int(2 * kW));
    EXPECT_EQ(report.height, int(kH));
    EXPECT_EQ(report.bit_depth, 10);
    EXPECT_EQ(report.pngs_written, 3u);  // pictures 0, 5 and 10
    EXPECT_TRUE(run.log().jitter_ok()) << "the jitter travels in the wire record";
  }
  EXPECT_EQ(pictures_seen.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    // Both luma and chroma must be within 40 dB of the same conversion the encoder saw.
    EXPECT_GE(psnr[i][0], 40.0) << "luma, frame " << i;
    EXPECT_GE(psnr[i][1], 40.0) << "chroma, frame " << i;
  }
  // The reference buffers came from Allocate and are released by hand once the run, and with it
  // the hook, has ended.
  for (auto* ref : references) ref->Release();
  EXPECT_TRUE(std::filesystem::exists(png_dir / "frame_00000000.png"));
  EXPECT_TRUE(std::filesystem::exists(png_dir / "frame_00000010.png"));

  // An outside tool reads the captured stream as HEVC Main 10 of the stream's size.
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,profile,width,height "
                              "-of default=noprint_wrappers=1 " + dump.string();
  // Runs ffprobe from the PATH; a non-zero pclose result fails the test and prints what it wrote.
  FILE* probe = popen(command.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  std::string out;
  char line[256];
  while (std::fgets(line, sizeof(line), probe) != nullptr) out += line;
  ASSERT_EQ(pclose(probe), 0) << out;
  EXPECT_NE(out.find("codec_name=hevc"), std::string::npos) << out;
  EXPECT_NE(out.find("profile=Main 10"), std::string::npos) << out;
  // 320 is two eyes of 160 columns.
  EXPECT_NE(out.find("width=320"), std::string::npos) << out;
  EXPECT_NE(out.find("height=96"), std::string::npos) << out;
}

// With keyframes, every gop-th frame and the frame after a request; with
// the intra refresh, the first frame and the one after the request only.
// (The forced keyframes' minimum interval is off: the frames follow each
// other at once here.)
TEST_F(StreamRoundTrip, KeyframesFollowTheGopOrTheRefreshAndARequestForcesOne) {
  struct Case {
    const char* refresh;
    std::set<uint64_t> keyframes;
  };
  // In keyframe mode with a GOP of 5, frames 0, 5 and 10 are keyframes, plus 7, forced by the
  // request. In intra refresh mode, only 0 and 7 are.
  for (const Case& c : {Case{"keyframe", {0, 5, 7, 10}}, Case{"intra", {0, 7}}}) {
    SCOPED_TRACE(c.refresh);
    setenv("KEST_GOP", "5", 1);
    setenv("KEST_REFRESH", c.refresh, 1);
    setenv("KEST_IDR_MIN_INTERVAL_MS", "0", 1);
    const EyePair eye{eye_texture(64, 64, 0, 0), eye_texture(64, 64, 0, 1)};
    StreamRun run(64, 64);
    ASSERT_TRUE(run.connect());
    for (uint64_t i = 0; i < 12; ++i) {
      if (i == 7) {
        // A keyframe request from the headset; the next frame after it arrived is a keyframe.
        run.client().send_idr_request();
        // Frame 7 is sent only once the stream's control flag shows the request has arrived.
        ASSERT_TRUE(eventually([&] { return run.stream()->control.idr_flag->load(); }));
      }
      const TavFrameMeta meta = meta_for(i);
      ASSERT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, int64_t(i) * 1000, i, &meta),
                0);
    }
    ASSERT_TRUE(run.stop_and_collect(12));
    std::set<uint64_t> keyframes;
    for (const auto& [frame, key] : run.log().keyframes())
      if (key) keyframes.insert(frame);
    EXPECT_EQ(keyframes, c.keyframes);
    // The decoder must count as many keyframes as the log saw, and every frame must still decode.
    EXPECT_EQ(run.report().keyframes_decoded, c.keyframes.size());
    EXPECT_EQ(run.report().decoded, 12u) << "every frame decodes";
  }
}

TEST_F(StreamRoundTrip, AnExhaustedPoolDropsTheFrameWithoutWaiting) {
  // The pool holds only two buffers.
  setenv("KEST_POOL_MAX", "2", 1);
  const EyePair eye{eye_texture(64, 64, 0, 0), eye_texture(64, 64, 0, 1)};
  StreamRun run(64, 64);
  ASSERT_TRUE(run.connect());
  auto& counters = tavsrv::ffi::pipeline_counters();
  const uint64_t sent_before = counters.udp_frames_sent.load();
  TavFrameMeta meta = meta_for(0);
  ASSERT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, 0, 0, &meta), 0);
  ASSERT_TRUE(run.stream()->encoder);
  // Frame 0 fully out (its metadata taken from the ring) before the pool is drained.
  ASSERT_TRUE(eventually([&] { return counters.udp_frames_sent.load() == sent_before + 1; }));
  // Hold every buffer the pool will give out, as a stalled encoder would.
  std::vector<void*> held;
  ASSERT_TRUE(eventually([&] {
    while (void* b = run.stream()->encoder->dequeue()) held.push_back(b);
    return held.size() == 2;
  }));
  const uint64_t drops = counters.pool_drops.load();
  const uint64_t submitted = counters.encode_submit.load();
  meta = meta_for(1);
  const auto before = Clock::now();
  EXPECT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, 1000, 1, &meta), 0);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(2)) << "a drop, not a wait for a buffer";
  // A drop is counted, nothing is submitted, and the ring gets no entry for frame 1.
  EXPECT_EQ(counters.pool_drops.load(), drops + 1);
  EXPECT_EQ(counters.encode_submit.load(), submitted);
  EXPECT_EQ(run.stream()->ring->size(), 0u) << "a dropped frame leaves no metadata behind";
  // Returning the buffers lets frame 2 through, so only frames 0 and 2 reach the client.
  for (void* b : held) run.stream()->encoder->release_pb(b);
  meta = meta_for(2);
  EXPECT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, 2000, 2, &meta), 0);
  ASSERT_TRUE(run.stop_and_collect(2));
  const auto units = run.log().keyframes();
  EXPECT_EQ(units.size(), 2u);
  EXPECT_TRUE(units.count(0) && units.count(2) && !units.count(1));
}

TEST_F(StreamRoundTrip, EncoderCreationFailureGivesMinus2AndVideoStaysOff) {
  // Two eyes of 8448 columns are wider than the encoder codes.
  setenv("KEST_STREAM_WIDTH_PER_EYE", "8448", 1);
  const EyePair eye{eye_texture(16, 16, 0, 0), eye_texture(16, 16, 0, 1)};
  StreamRun run(64, 16);
  ASSERT_TRUE(run.connect());
  const TavFrameMeta meta = meta_for(0);
  // -2 reports that the encoder could not be made; the stream keeps no encoder.
  EXPECT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, 0, 0, &meta), -2);
  EXPECT_FALSE(run.stream()->encoder);
  EXPECT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, 1, 1, &meta), 0)
      << "no sender left to build an encoder from";
  EXPECT_TRUE(tav_stream_is_connected(run.stream()));
}

TEST_F(StreamRoundTrip, StopSendsEveryPendingUnit) {
  const EyePair eye{eye_texture(128, 64, 0, 0), eye_texture(128, 64, 0, 1)};
  StreamRun run(128, 64);
  ASSERT_TRUE(run.connect());
  auto& counters = tavsrv::ffi::pipeline_counters();
  const uint64_t sent_before = counters.udp_frames_sent.load();
  constexpr uint64_t kFrames = 10;
  for (uint64_t i = 0; i < kFrames; ++i) {
    const TavFrameMeta meta = meta_for(i);
    ASSERT_EQ(tav_stream_send_frame(run.stream(), eye.left.get(), eye.right.get(), 0, 0, int64_t(i) * 1000, i, &meta), 0);
  }
  // No waiting: stop itself completes what the encoder holds.
  ASSERT_TRUE(run.stop_and_collect(kFrames));
  // Exactly ten frames left over UDP by the time stop returned.
  EXPECT_EQ(counters.udp_frames_sent.load() - sent_before, kFrames);
  EXPECT_EQ(run.log().count(), kFrames);
  EXPECT_EQ(run.report().decoded, kFrames);
}

TEST_F(StreamRoundTrip, DepthGoesToTheClientWithItsVideoFrame) {
  StreamRun run(64, 64);
  ASSERT_TRUE(run.connect());
  // The connected flag is set before the depth channel is made; until then a
  // depth image is skipped, so wait for the channel.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(run.stream()->shared->depth.mutex);
    return run.stream()->shared->depth.content != nullptr;
  }));
  // 40x30 samples at 2 bytes each, filled with i*7 wrapped to a byte.
  std::vector<uint8_t> depth(40 * 30 * 2);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = uint8_t(i * 7);
  // A zero length or null data returns 0 and sends nothing; only the third call produces a unit,
  // as the final size check shows.
  EXPECT_EQ(tav_stream_send_depth(run.stream(), depth.data(), 0, 40, 30, 5, 55), 0) << "empty: skipped";
  EXPECT_EQ(tav_stream_send_depth(run.stream(), nullptr, depth.size(), 40, 30, 5, 55), 0) << "null: skipped";
  ASSERT_EQ(tav_stream_send_depth(run.stream(), depth.data(), depth.size(), 40, 30, 5, 55), 0);
  ASSERT_TRUE(eventually([&] { return !run.log().depth().empty(); }));
  const DepthUnit unit = run.log().depth().front();
  // The frame index and pts given to send_depth travel with the image.
  EXPECT_EQ(unit.source_frame_index, 5u);
  EXPECT_EQ(unit.pts, 55);
  EXPECT_EQ(unit.width, 40);
  EXPECT_EQ(unit.height, 30);
  EXPECT_EQ(unit.bytes, depth);
  EXPECT_EQ(run.log().depth().size(), 1u);
}

}  // namespace
