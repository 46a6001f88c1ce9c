/*
 * Exercises the C interface of the HEVC encoder. Buffers come from the bounded pool behind
 * vt_encoder_dequeue. vt_encoder_encode_pb hands a buffer back with a presentation time, a
 * keyframe flag and a token. Coded access units then arrive through a callback on another thread.
 * Units collects those callbacks under a mutex, and the tests split each unit into Annex B NAL
 * units, decode it and compare its PSNR with a painted copy. EncoderEnvironment sets the KEST_
 * variables, which are read at creation and steer pool size, GOP, refresh mode and rate limits.
 */
#include "vt_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hevc_decoder.h"
#include "nal_units.h"
#include "qv/video/pixel_buffer_ref.h"
#include "test_pictures.h"

namespace {

using qv::video::PixelBuffer;
using qv::video::PixelBufferRef;
namespace vt = qv::video::testing;

// One delivered access unit, copied out of the callback's arguments together with the thread that
// delivered it.
struct Unit {
  std::vector<std::uint8_t> bytes;
  bool keyframe = false;
  std::uint64_t pts_ns = 0;
  std::uint64_t token = 0;
  std::thread::id thread;
};

struct Units {
  std::mutex mutex;
  std::vector<Unit> list;
  // Runs on the encoder's output thread, so the bytes are copied at once and appended under the
  // lock. The pointer passed in is not kept after returning.
  static void Callback(void* user_data, const std::uint8_t* bytes, std::size_t length, int keyframe,
                       std::uint64_t pts_ns, std::uint64_t token) {
    auto* self = static_cast<Units*>(user_data);
    std::lock_guard lock(self->mutex);
    self->list.push_back({std::vector<std::uint8_t>(bytes, bytes + length), keyframe != 0, pts_ns, token,
                          std::this_thread::get_id()});
  }
  // Locks as well, since the output thread may still be appending while the test reads the size.
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

// Sets the encoder's variables for one test and restores "unset" after it.
class EncoderEnvironment {
 public:
  // Clearing first means variables left set by a previous test or the shell cannot reach this one.
  // Only the listed pairs are then set, overwriting any value.
  EncoderEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    Clear();
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~EncoderEnvironment() { Clear(); }

 private:
  // Unsetting all six both before and after a test makes each test start from the encoder's
  // defaults.
  static void Clear() {
    for (const char* name :
         {"KEST_POOL_MAX", "KEST_MAX_FRAME_DELAY", "KEST_GOP", "KEST_RATE_WINDOW", "KEST_RATE_PEAK", "KEST_REFRESH"}) {
      unsetenv(name);
    }
  }
};

// Destroys the encoder even when an assertion ends the test early, so no
// output thread outlives the test's collector.
using EncoderHandle = std::unique_ptr<VtEncoder, decltype(&vt_encoder_destroy)>;
// Returns an empty handle if creation fails, and unique_ptr does not call the deleter for null.
EncoderHandle Create(int width, int height, int fps, int bitrate, Units* units) {
  return EncoderHandle(vt_encoder_create(width, height, fps, bitrate, &Units::Callback, units), &vt_encoder_destroy);
}

constexpr int kWidth = 256;
constexpr int kHeight = 128;
// At 90 frames per second a frame lasts about 11.1 ms, hence the 11'111'111 ns step used for
// presentation times below.
constexpr int kFps = 90;

// Takes a buffer from the encoder, paints frame `index` into it and keeps a
// copy for comparison.
PixelBuffer* PaintedBuffer(VtEncoder* encoder, int index, std::vector<PixelBufferRef>* copies) {
  // Null once the pool is exhausted. The caller then gets null too, and no copy is made.
  auto* buffer = static_cast<PixelBuffer*>(vt_encoder_dequeue(encoder));
  if (buffer == nullptr) return nullptr;
  vt::FillSmoothPattern(buffer, index);
  if (copies != nullptr) {
    // The copy is a separate allocation because the dequeued buffer is handed to the encoder.
    // Painted with the same index, it is the reference for PSNR.
    copies->push_back(PixelBufferRef::Adopt(
        PixelBuffer::Allocate(kWidth, kHeight, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange)));
    vt::FillSmoothPattern(copies->back().get(), index);
  }
  return buffer;
}

// Codes 12 frames, forcing frame 6, and checks each unit against the keyframes expected.
void ExpectKeyframes(const std::set<int>& keyframes) {
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 50'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  std::vector<PixelBufferRef> copies;
  constexpr int kFrames = 12;
  const std::set<int> forced = {6};
  // Frames are dequeued, painted and submitted with no finish in between, so several may be in
  // flight at once.
  for (int i = 0; i < kFrames; ++i) {
    PixelBuffer* buffer = PaintedBuffer(encoder, i, &copies);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, std::uint64_t(i) * 11'111'111, forced.count(i) ? 1 : 0, 1000 + i),
              0);
  }
  // Returns once every submitted frame has been delivered, so the unit list is complete when it is
  // read below.
  vt_encoder_finish(encoder);
  ASSERT_EQ(units.Count(), std::size_t(kFrames));

  vt::HevcDecoder decoder;
  std::vector<vt::DecodedPicture> pictures;
  for (int i = 0; i < kFrames; ++i) {
    // Units arrive in submission order, so index i matches frame i's token and time.
    const Unit& unit = units.list[i];
    EXPECT_EQ(unit.token, std::uint64_t(1000 + i));
    EXPECT_EQ(unit.pts_ns, std::uint64_t(i) * 11'111'111);
    EXPECT_EQ(unit.keyframe, keyframes.count(i) != 0) << "frame " << i;
    bool well_formed = false;
    const auto nals = vt::SplitAnnexB(unit.bytes.data(), unit.bytes.size(), &well_formed);
    ASSERT_TRUE(well_formed) << "frame " << i;
    ASSERT_FALSE(nals.empty());
    std::size_t first_slice = 0;
    // A keyframe unit must begin with VPS, SPS and PPS in that order, so a decoder can start from
    // it alone. Slices follow from index 3.
    if (unit.keyframe) {
      ASSERT_GE(nals.size(), 4u);
      EXPECT_EQ(nals[0].type, vt::kNalVps);
      EXPECT_EQ(nals[1].type, vt::kNalSps);
      EXPECT_EQ(nals[2].type, vt::kNalPps);
      first_slice = 3;
    }
    bool has_slice = false;
    // No parameter set may appear after the leading ones or in a non-keyframe unit. Each slice
    // must be IDR exactly when the unit is a keyframe.
    for (std::size_t n = first_slice; n < nals.size(); ++n) {
      EXPECT_FALSE(nals[n].type == vt::kNalVps || nals[n].type == vt::kNalSps || nals[n].type == vt::kNalPps)
          << "frame " << i << " unit " << n;
      if (vt::IsSlice(nals[n].type)) {
        has_slice = true;
        EXPECT_EQ(vt::IsIdr(nals[n].type), unit.keyframe) << "frame " << i;
      }
    }
    EXPECT_TRUE(has_slice) << "frame " << i;
    // The one decoder keeps state across units, so non-key frames decode against earlier ones.
    ASSERT_TRUE(decoder.Decode(unit.bytes.data(), unit.bytes.size(), &pictures));
  }
  // Flush drains the pictures the decoder still held, bringing the total to one per frame.
  ASSERT_TRUE(decoder.Flush(&pictures));
  ASSERT_EQ(pictures.size(), std::size_t(kFrames));
  EXPECT_EQ(decoder.Profile(), FF_PROFILE_HEVC_MAIN_10);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(pictures[i].width, kWidth);
    EXPECT_EQ(pictures[i].height, kHeight);
    // At least 40 dB in luma and chroma against the painted copy checks that the coding is close,
    // not exact.
    EXPECT_GE(vt::LumaPsnr(*copies[i], pictures[i]), 40.0) << "frame " << i;
    EXPECT_GE(vt::ChromaPsnr(*copies[i], pictures[i]), 40.0) << "frame " << i;
  }
  // Destroys the encoder while units is still alive. An ASSERT that fails earlier only returns
  // from this helper, and the handle then does the same.
  handle.reset();
}

// Keyframes in keyframe mode: the interval (0, 4), the forced frame 6, and
// the interval counted again from there (10). With intra refresh (the
// default) the first and the forced frame only.
TEST(VtEncoder, AccessUnitsAreAnnexBWithParameterSetsFirstOnKeyframes) {
  struct Case {
    const char* refresh;
    std::set<int> keyframes;
  };
  // A null refresh leaves KEST_REFRESH unset, which gives the default intra refresh mode.
  const Case cases[] = {{"keyframe", {0, 4, 6, 10}}, {nullptr, {0, 6}}, {"intra", {0, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh ? c.refresh : "unset");
    // The environment is rebuilt for each case. The refresh set on the next line comes after the
    // constructor's Clear, so it survives, and the destructor removes it before the next case.
    EncoderEnvironment env({{"KEST_GOP", "4"}, {"KEST_POOL_MAX", "6"}, {"KEST_MAX_FRAME_DELAY", "4"}});
    if (c.refresh) setenv("KEST_REFRESH", c.refresh, 1);
    ExpectKeyframes(c.keyframes);
  }
}

TEST(VtEncoder, EveryKeyframeUnitDecodesOnItsOwn) {
  EncoderEnvironment env({{"KEST_GOP", "3"}, {"KEST_REFRESH", "keyframe"}});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  // Calling finish after each encode delivers every frame before the next one is dequeued.
  for (int i = 0; i < 7; ++i) {
    PixelBuffer* buffer = PaintedBuffer(encoder, i, nullptr);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, i, 0, i), 0);
    vt_encoder_finish(encoder);
  }
  handle.reset();
  int keyframes = 0;
  for (const Unit& unit : units.list) {
    if (!unit.keyframe) continue;
    ++keyframes;
    // A client joining here has everything it needs in this one unit.
    vt::HevcDecoder decoder;
    std::vector<vt::DecodedPicture> pictures;
    ASSERT_TRUE(decoder.Decode(unit.bytes.data(), unit.bytes.size(), &pictures));
    ASSERT_TRUE(decoder.Flush(&pictures));
    EXPECT_EQ(pictures.size(), 1u) << "token " << unit.token;
  }
  // GOP 3 in keyframe mode over seven frames, with none forced.
  EXPECT_EQ(keyframes, 3);  // frames 0, 3, 6
}

TEST(VtEncoder, SeventhDequeueFailsAtAThresholdOfSix) {
  EncoderEnvironment env({{"KEST_POOL_MAX", "6"}});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  std::vector<void*> taken;
  // Six buffers are held without encoding, which reaches KEST_POOL_MAX.
  for (int i = 0; i < 6; ++i) {
    taken.push_back(vt_encoder_dequeue(encoder));
    ASSERT_NE(taken.back(), nullptr) << i;
  }
  EXPECT_EQ(vt_encoder_dequeue(encoder), nullptr);
  // Releasing one, or encoding one to completion, gives a slot back.
  vt_pixelbuffer_release(taken.back());
  taken.pop_back();
  void* again = vt_encoder_dequeue(encoder);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(vt_encoder_dequeue(encoder), nullptr);
  vt::FillSmoothPattern(static_cast<PixelBuffer*>(again), 0);
  // After encoding and finish the session has dropped its reference, freeing a slot, so the next
  // dequeue succeeds.
  ASSERT_EQ(vt_encoder_encode_pb(encoder, again, 0, 0, 1), 0);
  vt_encoder_finish(encoder);
  void* after_encode = vt_encoder_dequeue(encoder);
  EXPECT_NE(after_encode, nullptr);
  vt_pixelbuffer_release(after_encode);
  for (void* buffer : taken) vt_pixelbuffer_release(buffer);
  vt_pixelbuffer_release(nullptr);
  handle.reset();
  // Only the one encoded frame was delivered; released buffers produce no units.
  EXPECT_EQ(units.Count(), 1u);
}

TEST(VtEncoder, DefaultPoolThresholdIsThree) {
  EncoderEnvironment env({});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  std::vector<void*> taken;
  // With the environment cleared, the pool allows three outstanding buffers.
  for (int i = 0; i < 3; ++i) taken.push_back(vt_encoder_dequeue(encoder));
  for (void* buffer : taken) EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(vt_encoder_dequeue(encoder), nullptr);
  for (void* buffer : taken) vt_pixelbuffer_release(buffer);
  handle.reset();
}

TEST(VtEncoder, EncodeResultCodesAndBufferOwnership) {
  EncoderEnvironment env({});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  auto* buffer = static_cast<PixelBuffer*>(vt_encoder_dequeue(encoder));
  ASSERT_NE(buffer, nullptr);

  // -1: null arguments; the buffer stays the caller's.
  EXPECT_EQ(vt_encoder_encode_pb(nullptr, buffer, 0, 0, 0), -1);
  EXPECT_EQ(vt_encoder_encode_pb(encoder, nullptr, 0, 0, 0), -1);
  // A retain count of 1 shows that the rejected calls took no reference away.
  EXPECT_EQ(buffer->RetainCount(), 1);

  // -4: a refused frame (wrong size) is still released.
  PixelBuffer* wrong = PixelBuffer::Allocate(kWidth / 2, kHeight, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange);
  // The refused call drops the reference it was given, taking the count from two to one.
  wrong->Retain();  // a second reference to watch the release
  EXPECT_EQ(vt_encoder_encode_pb(encoder, wrong, 0, 0, 0), -4);
  EXPECT_EQ(wrong->RetainCount(), 1);
  wrong->Release();

  vt::FillFlat(buffer, 400, 512, 512);
  // Retained so the buffer outlives the handover and its count can be read after finish.
  buffer->Retain();
  EXPECT_EQ(vt_encoder_encode_pb(encoder, buffer, 5, 1, 77), 0);
  vt_encoder_finish(encoder);
  EXPECT_EQ(buffer->RetainCount(), 1) << "the caller's reference ended with the call, the session's after coding";
  vt_pixelbuffer_release(buffer);
  ASSERT_EQ(units.Count(), 1u);
  EXPECT_EQ(units.list[0].token, 77u);
  // The callback ran on a thread other than the caller's.
  EXPECT_NE(units.list[0].thread, std::this_thread::get_id());

  // Null handles are accepted everywhere else.
  EXPECT_EQ(vt_encoder_dequeue(nullptr), nullptr);
  vt_encoder_finish(nullptr);
  vt_encoder_destroy(nullptr);
  handle.reset();
}

TEST(VtEncoder, FinishCompletesEveryPendingFrame) {
  EncoderEnvironment env({{"KEST_POOL_MAX", "16"}});
  // One, five and sixteen frames, the last filling the 16-slot pool, each on a new encoder.
  for (int frames : {1, 5, 16}) {
    Units units;
    EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
    ASSERT_NE(encoder, nullptr);
    for (int i = 0; i < frames; ++i) {
      PixelBuffer* buffer = PaintedBuffer(encoder, i, nullptr);
      ASSERT_NE(buffer, nullptr);
      ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, i, 0, i), 0);
    }
    vt_encoder_finish(encoder);
    ASSERT_EQ(units.Count(), std::size_t(frames));
    // Tokens come back in submission order.
    for (int i = 0; i < frames; ++i) EXPECT_EQ(units.list[i].token, std::uint64_t(i));
    handle.reset();
  }
}

TEST(VtEncoder, PresentationTimesComeBackExactly) {
  EncoderEnvironment env({{"KEST_POOL_MAX", "8"}});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  // Values a double round trip through seconds would change.
  const std::vector<std::uint64_t> times = {1'234'567'891, 9'007'199'254'740'993ull, 3, 86'400'000'000'123ull};
  for (std::size_t i = 0; i < times.size(); ++i) {
    PixelBuffer* buffer = PaintedBuffer(encoder, int(i), nullptr);
    ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, times[i], 0, i), 0);
  }
  vt_encoder_finish(encoder);
  ASSERT_EQ(units.Count(), times.size());
  // Each time must equal what was passed, exactly.
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(units.list[i].pts_ns, times[i]);
  handle.reset();
}

TEST(VtEncoder, CreationFailureReturnsNullWithoutCrashing) {
  EncoderEnvironment env({});
  Units units;
  struct Case {
    int width, height;
  };
  // Zero, negative, odd, tiny and oversized dimensions must each give null.
  for (Case c : {Case{0, 0}, Case{-64, 64}, Case{64, -2}, Case{1983, 992}, Case{8, 8}, Case{100000, 64}}) {
    EXPECT_EQ(vt_encoder_create(c.width, c.height, kFps, 20'000'000, &Units::Callback, &units), nullptr)
        << c.width << "x" << c.height;
  }
  // A missing callback is refused too.
  EXPECT_EQ(vt_encoder_create(kWidth, kHeight, kFps, 20'000'000, nullptr, nullptr), nullptr);
  // No callback ran for any failed creation.
  EXPECT_EQ(units.Count(), 0u);
}

TEST(VtEncoder, LogsItsSettingsAndAWarningForAnUnusableRateLimit) {
  EncoderEnvironment env({{"KEST_GOP", "12"}, {"KEST_POOL_MAX", "6"}, {"KEST_MAX_FRAME_DELAY", "4"}});
  Units units;
  ::testing::internal::CaptureStderr();
  EncoderHandle handle = Create(kWidth, kHeight, 90, 30'000'000, &units);
  VtEncoder* encoder = handle.get();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(encoder, nullptr);
  // Settings are logged at creation. A 0.20 s window and a 1.50x peak are the values used while
  // KEST_RATE_WINDOW and KEST_RATE_PEAK are unset.
  EXPECT_NE(log.find("[Server] vt_encoder: gop=12 frames (fps=90) (kest-b4e-gop)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Server] vt_encoder: pool_max=6 max_frame_delay=4 rate_window=0.20s peak=1.50x "
                     "(kest-vr11-encthru/9y4)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
  // The mapped x265 settings carry the data-rate limit: 1 125 000 bytes per 0.2 s.
  char settings[1024];
  const std::size_t length = vt_encoder_x265_settings(encoder, settings, sizeof settings);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, sizeof settings);
  const std::string text(settings);
  // 30'000'000 bit/s gives --bitrate 30000 in kbit/s. A peak of 1.5 gives --vbv-maxrate 45000, and
  // 45000 over 0.2 s gives a buffer of 9000.
  for (const char* part : {"--bitrate 30000", "--vbv-maxrate 45000", "--vbv-bufsize 9000", "--keyint 12", "--fps 90",
                           "--input-res 256x128"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  char tiny[8];
  // As with snprintf, the return is the full length even when the text is cut. Seven characters
  // and a terminator fit the 8-byte buffer.
  EXPECT_EQ(vt_encoder_x265_settings(encoder, tiny, sizeof tiny), length);
  EXPECT_EQ(std::string(tiny), text.substr(0, 7));
  handle.reset();

  // A window this short makes the limit less than one byte, which the session rejects. Creation
  // still succeeds, a warning is logged, and the x265 settings drop every vbv option.
  setenv("KEST_RATE_WINDOW", "1e-9", 1);  // less than one byte per window
  unsetenv("KEST_MAX_FRAME_DELAY");
  ::testing::internal::CaptureStderr();
  handle = Create(kWidth, kHeight, 90, 30'000'000, &units);
  encoder = handle.get();
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(encoder, nullptr) << "the stream still runs, without a peak limit";
  // With KEST_MAX_FRAME_DELAY unset, the logged delay is -1.
  EXPECT_NE(log.find("max_frame_delay=-1"), std::string::npos) << log;
  EXPECT_NE(log.find("[vt_encoder] WARN: DataRateLimits set failed (-12902)\n"), std::string::npos) << log;
  EXPECT_EQ(std::string(settings, vt_encoder_x265_settings(encoder, settings, sizeof settings)).find("vbv"),
            std::string::npos);
  handle.reset();
}

TEST(VtEncoder, DestroyWithFramesInFlightDoesNotDeliverAfterwards) {
  EncoderEnvironment env({{"KEST_POOL_MAX", "8"}});
  Units units;
  EncoderHandle handle = Create(kWidth, kHeight, kFps, 20'000'000, &units);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  for (int i = 0; i < 8; ++i) {
    PixelBuffer* buffer = PaintedBuffer(encoder, i, nullptr);
    ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, i, 0, i), 0);
  }
  // There is no finish, so up to eight frames are still pending when the encoder is destroyed.
  handle.reset();
  const std::size_t delivered = units.Count();
  EXPECT_LE(delivered, 8u);
  // Whatever arrived before destroy returned must be a prefix of the submission order.
  for (std::size_t i = 0; i < delivered; ++i) EXPECT_EQ(units.list[i].token, i) << "delivered ones stay in order";
}

// A callback that holds the output thread until the test opens it.
struct HeldUnits {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int delivered = 0;
  // Waits on the condition variable until Open sets open. The wait releases the mutex meanwhile,
  // so Open can take it.
  static void Callback(void* user_data, const std::uint8_t*, std::size_t, int, std::uint64_t, std::uint64_t) {
    auto* self = static_cast<HeldUnits*>(user_data);
    std::unique_lock lock(self->mutex);
    self->changed.wait(lock, [&] { return self->open; });
    ++self->delivered;
  }
  // Wakes every waiter; after this, this and later callbacks pass straight through.
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(VtEncoder, FramesStayInFlightUntilTheirCallbackReturns) {
  EncoderEnvironment env({{"KEST_POOL_MAX", "8"}});
  HeldUnits held;
  EncoderHandle handle(vt_encoder_create(kWidth, kHeight, kFps, 20'000'000, &HeldUnits::Callback, &held),
                       &vt_encoder_destroy);
  VtEncoder* encoder = handle.get();
  ASSERT_NE(encoder, nullptr);
  // The in-flight count covers frames that were submitted and whose callback has not yet returned.
  EXPECT_EQ(vt_encoder_in_flight(encoder), 0u);
  // The wait returns 1 once the count is at or below the given bound within the limit, and 0 when
  // the limit runs out first.
  EXPECT_EQ(vt_encoder_wait_in_flight(encoder, 0, 0), 1) << "nothing in flight: no wait";
  for (int i = 0; i < 3; ++i) {
    PixelBuffer* buffer = PaintedBuffer(encoder, i, nullptr);
    ASSERT_EQ(vt_encoder_encode_pb(encoder, buffer, i, 0, i), 0);
  }
  // The first frame's callback is held, the other two wait behind it.
  EXPECT_EQ(vt_encoder_in_flight(encoder), 3u);
  EXPECT_EQ(vt_encoder_wait_in_flight(encoder, 2, 30), 0) << "the wait times out while the callback is held";
  // Three in flight already meets a bound of three, so there is no wait.
  EXPECT_EQ(vt_encoder_wait_in_flight(encoder, 3, 0), 1);
  held.Open();
  // Opening lets all three callbacks return, so the count reaches zero within the limit.
  EXPECT_EQ(vt_encoder_wait_in_flight(encoder, 0, 10'000), 1);
  EXPECT_EQ(vt_encoder_in_flight(encoder), 0u);
  EXPECT_EQ(held.delivered, 3);
  // A frame the session refuses (wrong size) is not left counted.
  PixelBuffer* wrong = PixelBuffer::Allocate(kWidth / 2, kHeight, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange);
  ASSERT_NE(wrong, nullptr);
  // As in the result-code test, the refused call consumes the buffer's single reference, so the
  // test does not release it.
  EXPECT_EQ(vt_encoder_encode_pb(encoder, wrong, 9, 0, 9), -4);
  EXPECT_EQ(vt_encoder_in_flight(encoder), 0u);
  EXPECT_EQ(vt_encoder_in_flight(nullptr), 0u);
  // A null encoder reports zero in flight, yet waiting on it returns 0, not 1.
  EXPECT_EQ(vt_encoder_wait_in_flight(nullptr, 5, 0), 0);
  handle.reset();
}

}  // namespace
