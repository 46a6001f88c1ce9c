/*
 * Drives CompressionSession end to end from the caller's side. MakeSession creates a session whose
 * output callback points at a Collector, sets its properties and prepares it; the tests then feed
 * 10-bit pixel buffers through EncodeFrame, each with a token and a timestamp from FramePts. Each
 * callback becomes a Delivery stored under the Collector's mutex, holding the sample rewritten as
 * Annex B, so DecodeAll or an HevcDecoder can replay the stream. The tests then check pictures,
 * keyframes, bit rate, delivery order and thread, buffer retain counts and refusals. The
 * deliveries vector is read directly only after CompleteFrames or Invalidate has returned; while
 * frames are in flight, only the locked Count is used.
 */
#include "qv/video/compression_session.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hevc_decoder.h"
#include "nal_units.h"
#include "qv/video/pixel_buffer_pool.h"
#include "test_pictures.h"

namespace qv::video {
namespace {

using testing::DecodedPicture;
using testing::HevcDecoder;

// What the output callback saw, one entry per delivered frame.
struct Delivery {
  std::uint64_t token = 0;
  VideoStatus status = VideoStatus::kOk;
  std::thread::id thread;
  // True when the sample lacks the not-sync flag, that is, for keyframes.
  bool sync = false;
  MediaTime pts;
  std::vector<std::uint8_t> annex_b;  // parameter sets in front of sync samples
  std::vector<int> nal_types;         // of the sample's own units
  // Set by SplitLengthPrefixed; false if the length prefixes do not tile the sample data.
  bool well_formed = false;
};

struct Collector {
  std::mutex mutex;
  std::vector<Delivery> deliveries;

  // Builds the whole Delivery before taking the lock, so parsing the sample never blocks other
  // deliveries. A null sample, such as a frame dropped by Invalidate, leaves the sample fields at
  // their defaults.
  static void Callback(void* refcon, std::uint64_t token, VideoStatus status, const SampleBuffer* sample) {
    auto* self = static_cast<Collector*>(refcon);
    Delivery d;
    d.token = token;
    d.status = status;
    d.thread = std::this_thread::get_id();
    if (sample != nullptr) {
      d.sync = !sample->NotSync();
      d.pts = sample->PresentationTimeStamp();
      // Passing d.sync makes the parameter sets go in front only on keyframes, which a decoder
      // needs to start or restart there.
      d.annex_b = testing::SampleToAnnexB(*sample, d.sync);
      for (const auto& nal : testing::SplitLengthPrefixed(sample->DataPointer(), sample->DataLength(), &d.well_formed)) {
        d.nal_types.push_back(nal.type);
      }
    }
    std::lock_guard lock(self->mutex);
    self->deliveries.push_back(std::move(d));
  }
  // Takes the lock because tests poll the count while the session thread may still be delivering.
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return deliveries.size();
  }
};

// The defaults give a 192x112 Main10 stream with a keyframe every 30 frames at 20 Mbit/s and 30
// fps; an empty max_frame_delay leaves the setter uncalled.
struct SessionSetup {
  int width = 192;
  int height = 112;
  int gop = 30;
  std::int64_t bitrate = 20'000'000;
  int fps = 30;
  std::optional<int> max_frame_delay;
  bool intra_refresh = false;
};

// Returns null only when Create yields no session. A failing setter is recorded as a test failure,
// but the session is still returned. Every property is set before PrepareToEncodeFrames, because
// afterwards setters answer kPropertyReadOnly.
std::unique_ptr<CompressionSession> MakeSession(const SessionSetup& s, Collector* collector) {
  std::unique_ptr<CompressionSession> session;
  EXPECT_EQ(CompressionSession::Create(s.width, s.height, &Collector::Callback, collector, &session),
            VideoStatus::kOk);
  if (!session) return nullptr;
  EXPECT_EQ(session->SetRealTime(true), VideoStatus::kOk);
  EXPECT_EQ(session->SetAllowFrameReordering(false), VideoStatus::kOk);
  EXPECT_EQ(session->SetProfileLevel(HevcProfile::kMain10), VideoStatus::kOk);
  if (s.max_frame_delay) {
    EXPECT_EQ(session->SetMaxFrameDelayCount(*s.max_frame_delay), VideoStatus::kOk);
  }
  EXPECT_EQ(session->SetMaxKeyFrameInterval(s.gop), VideoStatus::kOk);
  EXPECT_EQ(session->SetIntraRefresh(s.intra_refresh), VideoStatus::kOk);
  EXPECT_EQ(session->SetAverageBitRate(s.bitrate), VideoStatus::kOk);
  EXPECT_EQ(session->SetExpectedFrameRate(s.fps), VideoStatus::kOk);
  // The peak limit allows 1.5 times the average over a 0.2 s window, in bytes. At the default
  // 20,000,000 bit/s that is 1.5 * 20e6 / 8 * 0.2 = 750,000 bytes per window.
  EXPECT_EQ(session->SetDataRateLimits(std::int64_t(1.5 * double(s.bitrate) / 8 * 0.2), 0.2), VideoStatus::kOk);
  EXPECT_EQ(session->PrepareToEncodeFrames(), VideoStatus::kOk);
  return session;
}

PixelBufferRef NewBuffer(int width, int height) {
  return PixelBufferRef::Adopt(PixelBuffer::Allocate(width, height, kPixelFormat420YpCbCr10BiPlanarVideoRange));
}

// Integer nanoseconds with truncating division: frame 7 at 30 fps gives 7e9 / 30 = 233,333,333 ns.
MediaTime FramePts(int index, int fps) { return MediaTime::FromNanoseconds(std::int64_t(index) * 1'000'000'000 / fps); }

// Feeds every delivery in order to one decoder, then flushes to collect the pictures it still
// holds; the profile is read after the flush, once the stream has been parsed.
std::vector<DecodedPicture> DecodeAll(const std::vector<Delivery>& deliveries, int* profile) {
  HevcDecoder decoder;
  std::vector<DecodedPicture> pictures;
  for (const Delivery& d : deliveries) EXPECT_TRUE(decoder.Decode(d.annex_b.data(), d.annex_b.size(), &pictures));
  EXPECT_TRUE(decoder.Flush(&pictures));
  *profile = decoder.Profile();
  return pictures;
}

TEST(CompressionSession, TenBitPicturesDecodeBackAsMainTenWithHighFidelity) {
  Collector collector;
  SessionSetup setup;
  // The rate is doubled from the default so the 40 dB fidelity bar reflects coding quality rather
  // than starvation.
  setup.bitrate = 40'000'000;
  auto session = MakeSession(setup, &collector);
  ASSERT_NE(session, nullptr);

  // Each source buffer is kept alive and unchanged so the decoded pictures can be compared against
  // it afterwards.
  std::vector<PixelBufferRef> sources;
  for (int i = 0; i < 6; ++i) {
    sources.push_back(NewBuffer(setup.width, setup.height));
    testing::FillSmoothPattern(sources.back().get(), i);
    ASSERT_EQ(session->EncodeFrame(sources.back().get(), FramePts(i, setup.fps), MediaTime::Invalid(), {}, i),
              VideoStatus::kOk);
  }
  ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
  ASSERT_EQ(collector.Count(), sources.size());

  int profile = -1;
  // Profile -1 cannot be mistaken for Main10, so the check below proves the decoder really
  // reported it.
  const auto pictures = DecodeAll(collector.deliveries, &profile);
  ASSERT_EQ(pictures.size(), sources.size());
  EXPECT_EQ(profile, FF_PROFILE_HEVC_MAIN_10);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].width, setup.width);
    EXPECT_EQ(pictures[i].height, setup.height);
    EXPECT_EQ(pictures[i].color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(pictures[i].color_matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(pictures[i].color_range, AVCOL_RANGE_MPEG);
    // PSNR is computed per plane against the source, so a colour shift alone would fail the chroma
    // check.
    EXPECT_GE(testing::LumaPsnr(*sources[i], pictures[i]), 40.0) << "frame " << i;
    EXPECT_GE(testing::ChromaPsnr(*sources[i], pictures[i]), 40.0) << "frame " << i;
  }
  // A different picture must not pass as the same: the comparison has teeth.
  EXPECT_LT(testing::LumaPsnr(*sources[0], pictures[5]), 40.0);
}

// Codes `frames` moving pictures, forcing keyframes at `forced`.
void EncodeMoving(CompressionSession* session, const SessionSetup& setup, int frames, const std::set<int>& forced) {
  // A single buffer is refilled for every frame, which is why each EncodeFrame is followed by
  // CompleteFrames.
  auto buffer = NewBuffer(setup.width, setup.height);
  for (int i = 0; i < frames; ++i) {
    testing::FillSmoothPattern(buffer.get(), i);
    EncodeFrameOptions options;
    options.force_key_frame = forced.count(i) != 0;
    ASSERT_EQ(session->EncodeFrame(buffer.get(), FramePts(i, setup.fps), MediaTime::Invalid(), options, i),
              VideoStatus::kOk);
    // One buffer reused: wait until the session has taken the picture in.
    ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
  }
}

// With keyframes every gop-th frame after the last one is an IDR picture;
// with intra refresh only the first and the forced ones are.
TEST(CompressionSession, KeyframesFollowTheIntervalOrTheRefreshAndForcedFramesAreIdr) {
  struct Case {
    bool intra_refresh;
    int gop;
    int frames;
    std::set<int> forced;
  };
  // Gop 5 over 20 frames with forced keys at 7 and 8 predicts keys at 0, 5, 7, 8, 13 and 18, since
  // forced keys restart the count. With intra refresh over 300 frames, only 0, 7, 8, 100 and 251
  // are expected despite gop 12.
  const Case cases[] = {
      {false, 5, 20, {7, 8}},
      {true, 12, 300, {7, 8, 100, 251}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intra_refresh ? "intra refresh" : "keyframes");
    Collector collector;
    SessionSetup setup;
    setup.gop = c.gop;
    setup.intra_refresh = c.intra_refresh;
    auto session = MakeSession(setup, &collector);
    ASSERT_NE(session, nullptr);
    EncodeMoving(session.get(), setup, c.frames, c.forced);
    ASSERT_EQ(collector.Count(), std::size_t(c.frames));

    int since_key = 0;
    for (int i = 0; i < c.frames; ++i) {
      const Delivery& d = collector.deliveries[i];
      ASSERT_TRUE(d.well_formed);
      // since_key counts frames since the last key. With gop 5 and a key at 0, frame 4 sees 3 + 1
      // = 4 < 5 and frame 5 sees 4 + 1 = 5, so frame 5 is a key. Intra refresh never schedules
      // one.
      const bool scheduled = !c.intra_refresh && since_key + 1 >= setup.gop;
      const bool expect_key = i == 0 || c.forced.count(i) != 0 || scheduled;
      since_key = expect_key ? 0 : since_key + 1;
      EXPECT_EQ(d.sync, expect_key) << "frame " << i;
      // Checks the sample's own units: every slice must agree with the sync flag on whether it is
      // IDR, and parameter sets must not appear inline.
      for (int type : d.nal_types) {
        EXPECT_FALSE(type == testing::kNalVps || type == testing::kNalSps || type == testing::kNalPps)
            << "parameter sets belong in the format description";
        if (testing::IsSlice(type)) {
          EXPECT_EQ(testing::IsIdr(type), expect_key) << "frame " << i << " type " << type;
        }
      }
    }
    int profile = 0;
    // Decoding every frame confirms that the stream without scheduled IDRs still decodes
    // completely.
    EXPECT_EQ(DecodeAll(collector.deliveries, &profile).size(), std::size_t(c.frames));
  }
}

// PSNR of one decoded picture's luma against another's, 10-bit codes.
double LumaPsnrBetween(const DecodedPicture& a, const DecodedPicture& b) {
  // Assumes both pictures have the same luma size; 1023 is the peak of a 10-bit code.
  double sum = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) sum += double(a.y[i] - b.y[i]) * double(a.y[i] - b.y[i]);
  const double mse = sum / double(a.y.size());
  // Identical planes give a zero error and an infinite PSNR, so they are capped at 100 dB.
  return mse == 0 ? 100.0 : 10.0 * std::log10(1023.0 * 1023.0 / mse);
}

// A unit lost after an IDR damages the pictures that follow until a refresh
// wave that began after it has swept the picture: from then on the decoder
// shows what it shows with nothing lost.
TEST(CompressionSession, IntraRefreshHealsALostUnitWithinAWave) {
  Collector collector;
  SessionSetup setup;
  // A larger picture gives the refresh wave more area to sweep, so damage and healing are
  // measurable.
  setup.width = 384;
  setup.height = 224;
  setup.gop = 12;
  setup.intra_refresh = true;
  auto session = MakeSession(setup, &collector);
  ASSERT_NE(session, nullptr);
  constexpr int kFrames = 60;
  constexpr int kLost = 15;
  EncodeMoving(session.get(), setup, kFrames, {});
  ASSERT_EQ(collector.Count(), std::size_t(kFrames));

  HevcDecoder whole;
  HevcDecoder lossy;
  std::vector<DecodedPicture> reference;
  std::vector<DecodedPicture> damaged;
  for (int i = 0; i < kFrames; ++i) {
    const Delivery& d = collector.deliveries[i];
    ASSERT_TRUE(whole.Decode(d.annex_b.data(), d.annex_b.size(), &reference));
    // The lossy decoder never receives frame 15's sample. Its return value is ignored because
    // decoding after a gap may report errors.
    if (i != kLost) lossy.Decode(d.annex_b.data(), d.annex_b.size(), &damaged);
  }
  ASSERT_EQ(reference.size(), std::size_t(kFrames));
  // The lossy decoder emits one picture fewer, so from the loss onward damaged[i - 1] shows the
  // same moment as reference[i].
  ASSERT_EQ(damaged.size(), std::size_t(kFrames - 1));
  // Waves start every gop frames from the IDR; the first after the loss
  // has swept the picture gop frames after its start. What is left then is
  // the seams' filtering, below what an eye tells apart.
  const int wave_start = (kLost / setup.gop + 1) * setup.gop;
  const int healed = wave_start + setup.gop - 1;
  // damaged[15] is the lossy decoder's version of frame 16, the first frame after the lost one.
  EXPECT_LT(LumaPsnrBetween(reference[kLost + 1], damaged[kLost]), 30.0) << "the loss must show";
  for (int i = healed; i < kFrames; ++i) {
    EXPECT_GE(LumaPsnrBetween(reference[i], damaged[i - 1]), 40.0) << "frame " << i << " after the wave";
  }
}

TEST(CompressionSession, FramesComeBackInOrderWithTheirTokensOnTheSessionThread) {
  Collector collector;
  SessionSetup setup;
  auto session = MakeSession(setup, &collector);
  ASSERT_NE(session, nullptr);
  // The pool must end with none outstanding; that proves the session lets go of every pooled
  // buffer once it has coded it.
  auto pool = PixelBufferPool::Create({3}, {setup.width, setup.height});
  std::vector<std::uint64_t> tokens;
  for (int i = 0; i < 24; ++i) {
    // Each buffer reference goes out of scope after EncodeFrame, so only the session keeps the
    // pooled buffer alive until it is coded.
    PixelBufferRef buffer;
    ASSERT_EQ(pool->CreatePixelBuffer(&buffer), VideoStatus::kOk);
    testing::FillSmoothPattern(buffer.get(), i);
    // Large, distinct tokens mean a token matched by order alone or confused with the frame index
    // would be caught.
    tokens.push_back(0x9E3779B97F4A7C15ull * std::uint64_t(i + 1));
    ASSERT_EQ(session->EncodeFrame(buffer.get(), FramePts(i, setup.fps), MediaTime::Invalid(), {}, tokens.back()),
              VideoStatus::kOk);
  }
  ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
  ASSERT_EQ(collector.Count(), tokens.size());
  const std::thread::id output_thread = collector.deliveries[0].thread;
  // The callback must run on a session thread, not inside the caller's EncodeFrame.
  EXPECT_NE(output_thread, std::this_thread::get_id());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(collector.deliveries[i].token, tokens[i]);
    EXPECT_EQ(collector.deliveries[i].status, VideoStatus::kOk);
    EXPECT_EQ(collector.deliveries[i].thread, output_thread);
    // Compared through .value, so the delivered timestamps must be the submitted ones exactly, in
    // submission order.
    EXPECT_EQ(collector.deliveries[i].pts.value, FramePts(int(i), setup.fps).value);
  }
  EXPECT_EQ(pool->OutstandingCount(), 0) << "the session releases every buffer it coded";
}

TEST(CompressionSession, CompleteFramesReturnsOnlyWhenEveryFrameIsDelivered) {
  for (int round = 0; round < 3; ++round) {
    Collector collector;
    SessionSetup setup;
    auto session = MakeSession(setup, &collector);
    ASSERT_NE(session, nullptr);
    std::vector<PixelBufferRef> buffers;
    // Rounds send 4, 7 and 10 frames, so flushing is checked at several queue depths.
    const int frames = 4 + 3 * round;
    for (int i = 0; i < frames; ++i) {
      buffers.push_back(NewBuffer(setup.width, setup.height));
      testing::FillSmoothPattern(buffers.back().get(), i);
      ASSERT_EQ(session->EncodeFrame(buffers.back().get(), FramePts(i, setup.fps), MediaTime::Invalid(), {}, i),
                VideoStatus::kOk);
    }
    ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
    EXPECT_EQ(collector.Count(), std::size_t(frames));
    // A retain count of 1 means the session has already dropped every reference it took by the
    // time CompleteFrames returns.
    for (const auto& buffer : buffers) EXPECT_EQ(buffer->RetainCount(), 1);
    // The session goes on after a flush.
    ASSERT_EQ(session->EncodeFrame(buffers[0].get(), FramePts(frames, setup.fps), MediaTime::Invalid(), {}, 99),
              VideoStatus::kOk);
    ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
    EXPECT_EQ(collector.Count(), std::size_t(frames + 1));
    EXPECT_EQ(collector.deliveries.back().token, 99u);
  }
}

TEST(CompressionSession, FrameDelayLimitBoundsUndeliveredFrames) {
  // A limit of 0 requires each frame to be delivered before EncodeFrame returns. With 2, at most
  // two frames may be pending, so after frame i at least i - 1 have arrived.
  for (int limit : {0, 2}) {
    Collector collector;
    SessionSetup setup;
    setup.max_frame_delay = limit;
    auto session = MakeSession(setup, &collector);
    ASSERT_NE(session, nullptr);
    auto buffer = NewBuffer(setup.width, setup.height);
    testing::FillSmoothPattern(buffer.get(), 0);
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(session->EncodeFrame(buffer.get(), FramePts(i, setup.fps), MediaTime::Invalid(), {}, i),
                VideoStatus::kOk);
      // Count is the locked reader, because deliveries may still be arriving on the session
      // thread.
      EXPECT_GE(int(collector.Count()), i + 1 - limit) << "limit " << limit << " frame " << i;
    }
    ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
    EXPECT_EQ(collector.Count(), 8u);
  }
}

TEST(CompressionSession, CreationRefusesSizesThatCannotBeCoded) {
  Collector collector;
  struct Case {
    int width, height;
  };
  // Zero, negative, odd (101 and 33) and very large dimensions are each refused at Create with no
  // session left behind.
  for (Case c : {Case{0, 16}, Case{-2, 16}, Case{16, 0}, Case{101, 64}, Case{64, 33}, Case{20000, 16},
                 Case{16888, 16888}}) {
    std::unique_ptr<CompressionSession> session;
    EXPECT_EQ(CompressionSession::Create(c.width, c.height, &Collector::Callback, &collector, &session),
              VideoStatus::kInvalidArgument)
        << c.width << "x" << c.height;
    EXPECT_EQ(session, nullptr);
  }
  std::unique_ptr<CompressionSession> session;
  // A null callback is refused even for a valid size.
  EXPECT_EQ(CompressionSession::Create(64, 64, nullptr, nullptr, &session), VideoStatus::kInvalidArgument);

  // Even but smaller than the smallest coding tree unit: x265 refuses it.
  ASSERT_EQ(CompressionSession::Create(8, 8, &Collector::Callback, &collector, &session), VideoStatus::kOk);
  // 8x8 passes Create, but the encoder cannot open. The failure then repeats on EncodeFrame, which
  // leaves the buffer unretained.
  EXPECT_EQ(session->PrepareToEncodeFrames(), VideoStatus::kCouldNotCreateEncoder);
  auto buffer = NewBuffer(8, 8);
  EXPECT_EQ(session->EncodeFrame(buffer.get(), FramePts(0, 30), MediaTime::Invalid(), {}, 0),
            VideoStatus::kCouldNotCreateEncoder);
  EXPECT_EQ(buffer->RetainCount(), 1);

  // The smallest stream the service makes (16-pixel eyes, 16 rows) works.
  SessionSetup small;
  // 32x16 is the smallest size the service produces; it must code and decode back at the same
  // size.
  small.width = 32;
  small.height = 16;
  auto small_session = MakeSession(small, &collector);
  ASSERT_NE(small_session, nullptr);
  auto small_buffer = NewBuffer(32, 16);
  testing::FillSmoothPattern(small_buffer.get(), 0);
  ASSERT_EQ(small_session->EncodeFrame(small_buffer.get(), FramePts(0, 30), MediaTime::Invalid(), {}, 5),
            VideoStatus::kOk);
  ASSERT_EQ(small_session->CompleteFrames(), VideoStatus::kOk);
  int profile = 0;
  const auto pictures = DecodeAll(collector.deliveries, &profile);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, 32);
  EXPECT_EQ(pictures[0].height, 16);
}

TEST(CompressionSession, RefusesBadFramesAndLateProperties) {
  Collector collector;
  SessionSetup setup;
  auto session = MakeSession(setup, &collector);
  ASSERT_NE(session, nullptr);
  // Two columns too wide, while still even, so the refusal comes from the mismatch with the
  // session size.
  auto wrong_size = NewBuffer(setup.width + 2, setup.height);
  EXPECT_EQ(session->EncodeFrame(wrong_size.get(), FramePts(0, 30), MediaTime::Invalid(), {}, 1),
            VideoStatus::kFrameRefused);
  EXPECT_EQ(wrong_size->RetainCount(), 1);
  EXPECT_EQ(session->EncodeFrame(nullptr, FramePts(0, 30), MediaTime::Invalid(), {}, 1), VideoStatus::kInvalidArgument);
  auto right = NewBuffer(setup.width, setup.height);
  // An invalid presentation time is refused, while an invalid duration is accepted throughout this
  // file.
  EXPECT_EQ(session->EncodeFrame(right.get(), MediaTime::Invalid(), MediaTime::Invalid(), {}, 1),
            VideoStatus::kInvalidArgument);
  // The session was prepared in MakeSession, so properties are frozen.
  EXPECT_EQ(session->SetAverageBitRate(1'000'000), VideoStatus::kPropertyReadOnly);
  session->Invalidate();
  EXPECT_EQ(session->EncodeFrame(right.get(), FramePts(0, 30), MediaTime::Invalid(), {}, 1),
            VideoStatus::kInvalidSession);
  EXPECT_EQ(session->CompleteFrames(), VideoStatus::kInvalidSession);
  EXPECT_EQ(session->SetRealTime(true), VideoStatus::kInvalidSession);
  // None of the refused or invalidated calls may keep the buffer or produce a callback.
  EXPECT_EQ(right->RetainCount(), 1);
  EXPECT_EQ(collector.Count(), 0u);
}

TEST(CompressionSession, PropertySettersRejectOutOfRangeValues) {
  Collector collector;
  std::unique_ptr<CompressionSession> session;
  // Not prepared yet, so every setter below is checked against its range rather than against
  // read-only state.
  ASSERT_EQ(CompressionSession::Create(64, 64, &Collector::Callback, &collector, &session), VideoStatus::kOk);
  EXPECT_EQ(session->SetMaxFrameDelayCount(-2), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetMaxKeyFrameInterval(-1), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetAverageBitRate(0), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetExpectedFrameRate(0), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetExpectedFrameRate(std::numeric_limits<double>::quiet_NaN()), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetDataRateLimits(0, 0.2), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetDataRateLimits(1000, 0), VideoStatus::kInvalidArgument);
  EXPECT_EQ(session->SetDataRateLimits(1000, std::numeric_limits<double>::infinity()), VideoStatus::kInvalidArgument);
  // Failed setters leave the properties unset rather than clamped or partly applied.
  const CompressionProperties unchanged = session->Properties();
  EXPECT_FALSE(unchanged.average_bit_rate.has_value());
  EXPECT_FALSE(unchanged.data_rate_limit.has_value());
  EXPECT_EQ(session->SetMaxFrameDelayCount(3), VideoStatus::kOk);
  // -1 clears the frame delay limit back to unset, while -2 was refused above.
  EXPECT_EQ(session->SetMaxFrameDelayCount(-1), VideoStatus::kOk);
  EXPECT_FALSE(session->Properties().max_frame_delay_count.has_value());
}

TEST(CompressionSession, InvalidateAccountsForEveryQueuedFrame) {
  Collector collector;
  SessionSetup setup;
  auto session = MakeSession(setup, &collector);
  ASSERT_NE(session, nullptr);
  auto buffer = NewBuffer(setup.width, setup.height);
  // Noise is costly to code, so frames are still queued when Invalidate arrives.
  testing::FillNoise(buffer.get(), 3);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(session->EncodeFrame(buffer.get(), FramePts(i, 30), MediaTime::Invalid(), {}, i), VideoStatus::kOk);
  }
  // Invalidate returns only after each of the 10 queued frames has had its callback, in token
  // order, either coded or as kInvalidSession.
  session->Invalidate();
  ASSERT_EQ(collector.Count(), 10u);
  for (int i = 0; i < 10; ++i) {
    const Delivery& d = collector.deliveries[i];
    EXPECT_EQ(d.token, std::uint64_t(i));
    EXPECT_TRUE(d.status == VideoStatus::kOk || d.status == VideoStatus::kInvalidSession);
  }
  EXPECT_EQ(buffer->RetainCount(), 1);
}

TEST(CompressionSession, AverageBitrateAndPeakWindowAreRespected) {
  // A moving picture with grain at two rates: the coded rate follows the
  // target, and no window of the data-rate limit (0.2 s, 1.5 x the average)
  // holds more than its budget.
  std::vector<double> rates;
  for (std::int64_t bitrate : {1'000'000, 4'000'000}) {
    Collector collector;
    SessionSetup setup;
    setup.width = 320;
    setup.height = 192;
    setup.bitrate = bitrate;
    setup.gop = 30;
    auto session = MakeSession(setup, &collector);
    ASSERT_NE(session, nullptr);
    auto buffer = NewBuffer(setup.width, setup.height);
    constexpr int kFrames = 90;
    for (int i = 0; i < kFrames; ++i) {
      // Grain changes on every frame, so rate control cannot coast on static content.
      testing::FillGrainyPattern(buffer.get(), i, 12, std::uint32_t(i));
      ASSERT_EQ(session->EncodeFrame(buffer.get(), FramePts(i, setup.fps), MediaTime::Invalid(), {}, i),
                VideoStatus::kOk);
      // Flushing after each frame keeps the reused buffer safe to refill.
      ASSERT_EQ(session->CompleteFrames(), VideoStatus::kOk);
    }
    ASSERT_EQ(collector.Count(), std::size_t(kFrames));
    std::vector<double> bytes;
    for (const Delivery& d : collector.deliveries) bytes.push_back(double(d.annex_b.size()));
    double total = 0;
    for (double b : bytes) total += b;
    // Bits per second: total bytes * 8 over 90 frames / 30 fps = 3 s.
    const double rate = total * 8 * setup.fps / kFrames;
    rates.push_back(rate);
    EXPECT_GT(rate, 0.75 * double(bitrate)) << bitrate;
    EXPECT_LT(rate, 1.25 * double(bitrate)) << bitrate;
    // The limit becomes a leaky bucket of one window's bytes filled at the
    // peak rate: no window can hold more than twice its budget (a full
    // bucket plus one window of refill), and once the start-up keyframe has
    // drained, none holds more than its budget. Rate control reacts to row
    // timing under wavefront threads, so sizes vary slightly between runs;
    // the 5% leaves room for that.
    const int window = int(0.2 * setup.fps);
    const double budget = 1.5 * double(bitrate) / 8 * 0.2;
    for (int i = 0; i + window <= kFrames; ++i) {
      double sum = 0;
      for (int j = i; j < i + window; ++j) sum += bytes[j];
      EXPECT_LE(sum, 2.0 * budget) << "window at " << i << " rate " << bitrate;
      // Windows starting at frame 30 or later, one second in, after the start-up keyframe.
      if (i >= setup.fps) {
        EXPECT_LE(sum, 1.05 * budget) << "window at " << i << " rate " << bitrate;
      }
    }
  }
  // Guards against a session that ignores the target and codes both runs alike.
  EXPECT_GT(rates[1], 3 * rates[0]) << "four times the target gives several times the bits";
}

}  // namespace
}  // namespace qv::video
