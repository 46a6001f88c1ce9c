// The HEVC encoder backends side by side: libx265 driven directly and
// libx265 through libavcodec must hand back units of one form, honour
// forced keyframes, and the session's choice of encoder must fall back to
// x265 when a named hardware encoder cannot open.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "encoder_selection.h"
#include "hevc_decoder.h"
#include "libav_encoder.h"
#include "nal_units.h"
#include "qv/video/compression_session.h"
#include "qv/video/pixel_buffer_ref.h"
#include "test_pictures.h"
#include "x265_encoder.h"

namespace qv::video {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 112;
constexpr int kFps = 30;

// The limit of 300,000 bytes per 0.2 s is 1.5 times the 8 Mbit/s average in bytes (1.5 * 8e6 / 8 *
// 0.2), the same rule MakeSession applies.
CompressionProperties StreamProperties(int gop, bool intra_refresh = false) {
  CompressionProperties p;
  p.intra_refresh = intra_refresh;
  p.width = kWidth;
  p.height = kHeight;
  p.real_time = true;
  p.allow_frame_reordering = false;
  p.profile = HevcProfile::kMain10;
  p.max_key_frame_interval = gop;
  p.average_bit_rate = 8'000'000;
  p.expected_frame_rate = kFps;
  p.data_rate_limit = DataRateLimit{300'000, 0.2};
  return p;
}

std::unique_ptr<HevcEncoder> OpenBackend(EncoderChoice choice, const CompressionProperties& p) {
  EncoderRequest request;
  request.choice = choice;
  EncoderSelection selection = OpenHevcEncoder(request, p);
  EXPECT_NE(selection.encoder, nullptr) << selection.note;
  if (selection.encoder != nullptr) {
    // The name must equal the requested choice, so a silent fallback to another backend would fail
    // here.
    EXPECT_STREQ(selection.encoder->Name(), EncoderChoiceName(choice));
  }
  return std::move(selection.encoder);
}

// One coded picture as the facade sees it.
struct Unit {
  bool sync = false;
  bool well_formed = false;
  std::vector<int> nal_types;
  std::vector<testing::NalUnit> parameter_sets;  // of the format description
  // Annex B bytes rebuilt from the sample, with parameter sets from the format description in
  // front of sync units.
  std::vector<std::uint8_t> annex_b;             // parameter sets in front of sync units
};

// Codes `frames` moving pictures; forced frames are forced through the
// flag, requested ones through RequestKeyFrame before their call.
std::vector<Unit> Code(HevcEncoder* encoder, int frames, const std::set<int>& forced,
                       const std::set<int>& requested = {}) {
  auto buffer = PixelBufferRef::Adopt(PixelBuffer::Allocate(kWidth, kHeight, kPixelFormat420YpCbCr10BiPlanarVideoRange));
  std::vector<Unit> units;
  // One SampleBuffer is reused; each unit copies out what it needs before the next Encode
  // overwrites it.
  SampleBuffer sample;
  for (int i = 0; i < frames; ++i) {
    testing::FillSmoothPattern(buffer.get(), i);
    // RequestKeyFrame applies to the next Encode call, whereas forced frames pass the flag to
    // Encode directly.
    if (requested.count(i) != 0) encoder->RequestKeyFrame();
    const MediaTime pts = MediaTime::FromNanoseconds(std::int64_t(i) * 1'000'000'000 / kFps);
    EXPECT_EQ(encoder->Encode(*buffer, pts, forced.count(i) != 0, &sample), VideoStatus::kOk) << "frame " << i;
    Unit unit;
    unit.sync = !sample.NotSync();
    // Encode returns the coded picture for this frame from the same call, so each sample's
    // timestamp must match its own frame.
    EXPECT_EQ(sample.PresentationTimeStamp().value, pts.value);
    for (const auto& nal : testing::SplitLengthPrefixed(sample.DataPointer(), sample.DataLength(), &unit.well_formed)) {
      unit.nal_types.push_back(nal.type);
    }
    const FormatDescription& format = *sample.GetFormatDescription();
    // Each sample's format description is copied, which lets the backends be compared set by set
    // on every frame.
    for (std::size_t s = 0; s < format.HevcParameterSetCount(); ++s) {
      const std::uint8_t* bytes = nullptr;
      std::size_t size = 0;
      format.GetHevcParameterSetAtIndex(s, &bytes, &size);
      unit.parameter_sets.push_back({testing::NalType(bytes), std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    unit.annex_b = testing::SampleToAnnexB(sample, unit.sync);
    units.push_back(std::move(unit));
  }
  EXPECT_EQ(encoder->Flush(), VideoStatus::kOk);
  return units;
}

// Declared ahead so the test that loops over both stream modes can appear first.
void CompareBackends(const CompressionProperties& p);

// With scheduled keyframes and with a refresh wave in their place (the
// x265 parameters reach libx265 either way).
TEST(HevcEncoderBackends, UnitsOfLibavcodecAndDirectX265HaveOneForm) {
  for (const bool intra_refresh : {false, true}) {
    SCOPED_TRACE(intra_refresh ? "intra refresh" : "keyframes");
    // Gop 3 under intra refresh sets the wave length while keyframes stay unscheduled; gop 30 with
    // keyframes never falls within 8 frames.
    CompareBackends(StreamProperties(intra_refresh ? 3 : 30, intra_refresh));
  }
}

void CompareBackends(const CompressionProperties& p) {
  const std::set<int> forced = {4};
  auto direct = OpenBackend(EncoderChoice::kX265, p);
  auto through_libav = OpenBackend(EncoderChoice::kLibavcodecX265, p);
  ASSERT_TRUE(direct && through_libav);
  const std::vector<Unit> a = Code(direct.get(), 8, forced);
  const std::vector<Unit> b = Code(through_libav.get(), 8, forced);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Over 8 frames, i % 30 == 0 only at frame 0, so both modes expect keys at 0 and 4 only.
    const bool key = i == 0 || forced.count(int(i)) != 0 || (!p.intra_refresh && i % 30 == 0);
    EXPECT_EQ(a[i].sync, key) << "frame " << i;
  }

  for (const std::vector<Unit>* units : {&a, &b}) {
    SCOPED_TRACE(units == &a ? "x265" : "libavcodec-x265");
    testing::HevcDecoder decoder;
    std::vector<testing::DecodedPicture> pictures;
    for (std::size_t i = 0; i < units->size(); ++i) {
      const Unit& unit = (*units)[i];
      EXPECT_TRUE(unit.well_formed) << "frame " << i;
      // Start codes in front of every unit, parameter sets first on keyframes.
      bool annex_b_ok = false;
      const auto split = testing::SplitAnnexB(unit.annex_b.data(), unit.annex_b.size(), &annex_b_ok);
      EXPECT_TRUE(annex_b_ok) << "frame " << i;
      if (unit.sync) {
        // At least the three parameter sets plus one slice unit.
        ASSERT_GE(split.size(), 4u);
        EXPECT_EQ(split[0].type, testing::kNalVps);
        EXPECT_EQ(split[1].type, testing::kNalSps);
        EXPECT_EQ(split[2].type, testing::kNalPps);
      }
      for (int type : unit.nal_types) {
        EXPECT_FALSE(type == testing::kNalVps || type == testing::kNalSps || type == testing::kNalPps)
            << "parameter sets belong in the format description";
      }
      EXPECT_TRUE(decoder.Decode(unit.annex_b.data(), unit.annex_b.size(), &pictures)) << "frame " << i;
    }
    EXPECT_TRUE(decoder.Flush(&pictures));
    EXPECT_EQ(pictures.size(), units->size()) << "every unit decodes to its picture";
    EXPECT_EQ(decoder.Profile(), FF_PROFILE_HEVC_MAIN_10);
    for (const auto& picture : pictures) EXPECT_EQ(picture.bit_depth, 10);
  }

  // The same settings reach x265 either way: the same unit types, keyframes
  // and parameter sets, byte for byte.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].sync, b[i].sync) << "frame " << i;
    EXPECT_EQ(a[i].nal_types, b[i].nal_types) << "frame " << i;
    // Every sample's format description must carry exactly a VPS, SPS and PPS, or the byte
    // comparison below would compare mismatched sets.
    ASSERT_EQ(a[i].parameter_sets.size(), 3u);
    ASSERT_EQ(b[i].parameter_sets.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_EQ(a[i].parameter_sets[s].type, b[i].parameter_sets[s].type);
      EXPECT_EQ(a[i].parameter_sets[s].bytes, b[i].parameter_sets[s].bytes) << "frame " << i << " set " << s;
    }
  }
}

TEST(HevcEncoderBackends, ForcedAndRequestedKeyframesAreIdrOnEveryBackend) {
  for (EncoderChoice choice : {EncoderChoice::kX265, EncoderChoice::kLibavcodecX265}) {
    SCOPED_TRACE(EncoderChoiceName(choice));
    auto encoder = OpenBackend(choice, StreamProperties(10));
    ASSERT_NE(encoder, nullptr);
    const std::set<int> forced = {3, 4, 12};
    const std::set<int> requested = {7, 17};
    const std::vector<Unit> units = Code(encoder.get(), 20, forced, requested);
    int since_key = 0;
    for (int i = 0; i < int(units.size()); ++i) {
      // Traced with gop 10: keys at 0, 3, 4, 7, 12 and 17. Forced and requested keys always come
      // before ten frames pass, so the interval itself never fires in these 20 frames.
      const bool expect_key = i == 0 || forced.count(i) != 0 || requested.count(i) != 0 || since_key + 1 >= 10;
      since_key = expect_key ? 0 : since_key + 1;
      EXPECT_EQ(units[i].sync, expect_key) << "frame " << i;
      for (int type : units[i].nal_types) {
        if (testing::IsSlice(type)) {
          EXPECT_EQ(testing::IsIdr(type), expect_key) << "frame " << i;
        }
      }
    }
  }
}

// The session's choice on a machine without a VAAPI device or an NVIDIA
// driver: a named hardware encoder gives way to x265 with its error, auto
// passes over both, and the session codes either way.
TEST(HevcEncoderChoice, SessionsFallBackToX265WithTheDevicesError) {
  struct Case {
    EncoderChoice choice;
    const char* device;
    const char* in_use;
    std::vector<std::string> note_has;
  };
  const Case cases[] = {
      {EncoderChoice::kX265, kDefaultVaapiDevice, "x265", {"video encoder: x265"}},
      {EncoderChoice::kLibavcodecX265, kDefaultVaapiDevice, "libavcodec-x265", {"video encoder: libavcodec-x265"}},
      {EncoderChoice::kVaapi, "/nonexistent/renderD128", "x265",
       {"ERROR: video encoder vaapi", "/nonexistent/renderD128: No such file or directory", "x265 codes instead"}},
      {EncoderChoice::kNvenc, kDefaultVaapiDevice, "x265", {"ERROR: video encoder nvenc", "hevc_nvenc: "}},
      {EncoderChoice::kAuto, "/nonexistent/renderD128", "x265",
       {"video encoder: x265 (auto; vaapi passed over: hevc_vaapi: /nonexistent/renderD128: No such file or directory; "
        "nvenc passed over: hevc_nvenc: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EncoderChoiceName(c.choice));
    std::unique_ptr<CompressionSession> session;
    // A capture-free no-op callback; only selection and successful coding are checked, not the
    // output.
    auto callback = [](void*, std::uint64_t, VideoStatus, const SampleBuffer*) {};
    ASSERT_EQ(CompressionSession::Create(kWidth, kHeight, callback, nullptr, &session), VideoStatus::kOk);
    ASSERT_EQ(session->SetRealTime(true), VideoStatus::kOk);
    ASSERT_EQ(session->SetProfileLevel(HevcProfile::kMain10), VideoStatus::kOk);
    ASSERT_EQ(session->SetEncoderRequest({c.choice, c.device}), VideoStatus::kOk);
    // Nothing is chosen until PrepareToEncodeFrames, so the encoder in use is empty beforehand.
    EXPECT_EQ(session->EncoderInUse(), "");
    ASSERT_EQ(session->PrepareToEncodeFrames(), VideoStatus::kOk);
    // Once prepared, the encoder request is frozen like other properties.
    EXPECT_EQ(session->SetEncoderRequest({}), VideoStatus::kPropertyReadOnly);
    EXPECT_EQ(session->EncoderInUse(), c.in_use);
    const std::string note = session->EncoderSelectionNote();
    for (const std::string& part : c.note_has) EXPECT_NE(note.find(part), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << "one line";
    // The note must start with ERROR exactly when a named choice other than auto ended up on a
    // different encoder.
    const bool error = note.rfind("ERROR", 0) == 0;
    EXPECT_EQ(error, c.in_use != std::string(EncoderChoiceName(c.choice)) && c.choice != EncoderChoice::kAuto);

    auto buffer = PixelBufferRef::Adopt(PixelBuffer::Allocate(kWidth, kHeight, kPixelFormat420YpCbCr10BiPlanarVideoRange));
    testing::FillSmoothPattern(buffer.get(), 0);
    EXPECT_EQ(session->EncodeFrame(buffer.get(), MediaTime::FromNanoseconds(0), MediaTime::Invalid(), {}, 1),
              VideoStatus::kOk);
    EXPECT_EQ(session->CompleteFrames(), VideoStatus::kOk);
  }
}

// A picture smaller than x265's smallest coding block: nothing opens, and
// the note says so rather than naming x265.
TEST(HevcEncoderChoice, WhenX265RefusesTooTheNoteSaysNoEncoderOpened) {
  CompressionProperties p = StreamProperties(30);
  p.width = 8;
  p.height = 8;
  for (EncoderChoice choice : {EncoderChoice::kX265, EncoderChoice::kNvenc, EncoderChoice::kAuto}) {
    SCOPED_TRACE(EncoderChoiceName(choice));
    // Every choice fails on 8x8. The note must then blame x265's refusal, and where nvenc was
    // tried it must mention nvenc too.
    const EncoderSelection selection = OpenHevcEncoder({choice, "/nonexistent/renderD128"}, p);
    EXPECT_EQ(selection.encoder, nullptr);
    EXPECT_NE(selection.status, VideoStatus::kOk);
    EXPECT_EQ(selection.note.rfind("ERROR: no video encoder opened: x265 refused the settings (", 0), 0u)
        << selection.note;
    if (choice != EncoderChoice::kX265) {
      EXPECT_NE(selection.note.find("nvenc"), std::string::npos) << selection.note;
    }
  }
}

TEST(HevcEncoderChoice, NamesAreKestEncodersWords) {
  for (EncoderChoice choice : {EncoderChoice::kAuto, EncoderChoice::kX265, EncoderChoice::kVaapi,
                               EncoderChoice::kNvenc, EncoderChoice::kLibavcodecX265}) {
    // Each name must parse back to its own choice.
    EXPECT_EQ(EncoderChoiceFromName(EncoderChoiceName(choice)), choice);
  }
  // Case, backend library names, a trailing space and the empty string are all refused, so
  // matching is exact.
  for (const char* other : {"", "X265", "hevc_vaapi", "libx265", "auto "}) {
    EXPECT_FALSE(EncoderChoiceFromName(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace qv::video
