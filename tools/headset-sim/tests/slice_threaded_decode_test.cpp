// The decoder headset-sim uses: slice threads give the same pictures as one thread,
// each picture leaves the call that fed its unit, pixels are copied only when
// asked for; and the decoding sink's per-frame stage marks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "decoding_sink.h"
#include "hevc_decoder.h"
#include "qv/video/pixel_buffer_ref.h"
#include "test_pictures.h"
#include "vt_encoder.h"

using namespace headset_sim;
using qv::video::PixelBuffer;
namespace vt = qv::video::testing;

namespace {

// Several rows of coding blocks, so that the rows can be decoded in parallel.
constexpr int kWidth = 640;
// Enough rows of coding blocks for slice threads to have work in parallel.
constexpr int kHeight = 384;
// Eight frames with a GOP of 4 give IDR pictures at frames 0 and 4.
constexpr int kFrames = 8;

// Holds the encoded units in the order the encoder emitted them, plus, for each frame, a separate
// 10-bit buffer with the same pattern for PSNR comparison.
struct Encoded {
  std::vector<std::vector<uint8_t>> units;
  std::vector<qv::video::PixelBufferRef> sources;
};

// Encoder callback: it appends a copy of each unit's bytes and ignores the other arguments.
void collect(void* user_data, const uint8_t* bytes, size_t length, int, uint64_t, uint64_t) {
  static_cast<Encoded*>(user_data)->units.emplace_back(bytes, bytes + length);
}

Encoded encode_grainy_frames() {
  Encoded out;
  // Submitting waits for the frame before, so the pool never runs dry.
  // Keyframes every fourth frame: the decoder meets IDR pictures in turn.
  setenv("KEST_GOP", "4", 1);
  setenv("KEST_REFRESH", "keyframe", 1);
  setenv("KEST_MAX_FRAME_DELAY", "0", 1);
  VtEncoder* encoder = vt_encoder_create(kWidth, kHeight, 45, 20'000'000, &collect, &out);
  unsetenv("KEST_GOP");
  unsetenv("KEST_REFRESH");
  unsetenv("KEST_MAX_FRAME_DELAY");
  // If the encoder cannot be made, the result is empty and the tests fail on the unit count.
  if (encoder == nullptr) return out;
  for (int i = 0; i < kFrames; ++i) {
    auto* buffer = static_cast<PixelBuffer*>(vt_encoder_dequeue(encoder));
    if (buffer == nullptr) break;
    // The same frame index and seed 7+i go into both the encoder's buffer and the reference, so
    // the two pictures are identical.
    vt::FillGrainyPattern(buffer, i, 40, 7u + uint32_t(i));
    out.sources.push_back(qv::video::PixelBufferRef::Adopt(
        PixelBuffer::Allocate(kWidth, kHeight, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange)));
    vt::FillGrainyPattern(out.sources.back().get(), i, 40, 7u + uint32_t(i));
    vt_encoder_encode_pb(encoder, buffer, uint64_t(i) * 22'222'222, 0, uint64_t(i));
  }
  // Finishing before destroying lets the encoder hand any held units to collect.
  vt_encoder_finish(encoder);
  vt_encoder_destroy(encoder);
  return out;
}

// The static local encodes once per process, on the first call, and every test in the file shares
// the result.
const Encoded& stream() {
  static const Encoded encoded = encode_grainy_frames();
  return encoded;
}

}  // namespace

TEST(SliceThreadedDecode, SliceThreadsGiveThePicturesOfOneThreadWithoutDelay) {
  const Encoded& s = stream();
  ASSERT_EQ(s.units.size(), size_t(kFrames));
  vt::HevcDecoder single(1);
  vt::HevcDecoder sliced(2);
  EXPECT_EQ(single.Threads(), 1);
  EXPECT_EQ(sliced.Threads(), 2);
  for (int i = 0; i < kFrames; ++i) {
    std::vector<vt::DecodedPicture> a, b;
    // The last argument true asks for the pixels to be copied out.
    ASSERT_TRUE(single.Decode(s.units[i].data(), s.units[i].size(), &a, true)) << i;
    ASSERT_TRUE(sliced.Decode(s.units[i].data(), s.units[i].size(), &b, true)) << i;
    // Each unit's picture leaves the very call that fed it.
    ASSERT_EQ(a.size(), 1u) << i;
    ASSERT_EQ(b.size(), 1u) << i;
    EXPECT_EQ(b[0].width, kWidth);
    EXPECT_EQ(b[0].height, kHeight);
    EXPECT_EQ(b[0].key_frame, i % 4 == 0) << i;
    // The pictures must match sample for sample in all three planes.
    EXPECT_TRUE(a[0].y == b[0].y && a[0].cb == b[0].cb && a[0].cr == b[0].cr) << "frame " << i;
    // PSNR above 30 dB against the source pattern shows both decoders give the right picture, not
    // just the same one.
    EXPECT_GT(vt::LumaPsnr(*s.sources[i], b[0]), 30.0) << "frame " << i;
  }
  std::vector<vt::DecodedPicture> rest;
  // Nothing is left to flush, because every picture came out of the call that fed its unit.
  EXPECT_TRUE(sliced.Flush(&rest, true));
  EXPECT_TRUE(rest.empty());
}

TEST(SliceThreadedDecode, WithoutPixelsAPictureCarriesItsSizeOnly) {
  const Encoded& s = stream();
  ASSERT_FALSE(s.units.empty());
  vt::HevcDecoder decoder(2);
  std::vector<vt::DecodedPicture> pictures;
  // Without pixels, the size, bit depth and keyframe flag still arrive, but all three planes stay
  // empty.
  ASSERT_TRUE(decoder.Decode(s.units[0].data(), s.units[0].size(), &pictures, false));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, kWidth);
  EXPECT_EQ(pictures[0].height, kHeight);
  EXPECT_EQ(pictures[0].bit_depth, 10);
  EXPECT_TRUE(pictures[0].key_frame);
  EXPECT_TRUE(pictures[0].y.empty() && pictures[0].cb.empty() && pictures[0].cr.empty());
}

TEST(SliceThreadedDecode, RefusesBytesThatAreNoHevc) {
  vt::HevcDecoder decoder(2);
  std::vector<uint8_t> junk(64, 0xAB);
  std::vector<vt::DecodedPicture> pictures;
  // The return value is not checked; the test only asks that no picture comes out of the junk
  // bytes.
  decoder.Decode(junk.data(), junk.size(), &pictures, true);
  EXPECT_TRUE(pictures.empty());
}

TEST(DecodingSink, StageTraceHasEachDecodedFramesTimesInOrder) {
  const Encoded& s = stream();
  ASSERT_EQ(s.units.size(), size_t(kFrames));
  // The process id in the name keeps concurrent test runs from sharing one trace file.
  const auto path = std::filesystem::temp_directory_path() / ("hsim_stage_trace_" + std::to_string(getpid()));
  std::filesystem::remove(path);
  DecodeOptions options;
  options.stage_trace = path.string();
  {
    // No downstream sink: only decoding and the trace are under test.
    DecodingSink sink(options, nullptr);
    for (int i = 0; i < kFrames; ++i) {
      VideoUnit unit;
      unit.metadata.source_frame_index = 100 + uint64_t(i);
      unit.metadata.pose_record_match = 1;
      unit.bytes = s.units[i];
      // Both in the past, as for a unit that has just been completed.
      unit.first_fragment = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
      // received minus first_fragment is 50 µs, which appears as 50'000 in the trace's
      // nanoseconds.
      unit.completed = unit.first_fragment + std::chrono::microseconds(50);
      sink.on_video_unit(unit);
    }
    sink.finish();
    const DecodeReport report = sink.report();
    EXPECT_EQ(report.decoded, uint64_t(kFrames));
    EXPECT_EQ(report.decode_threads, 2);
    EXPECT_EQ(report.receipt_to_decoded_ms.n, uint64_t(kFrames));
  }
  std::ifstream in(path);
  std::map<uint64_t, std::map<std::string, long long>> marks;
  uint64_t frame = 0;
  std::string stage;
  long long ns = 0;
  int lines = 0;
  // Each line holds a frame index, a stage name and a nanosecond time.
  while (in >> frame >> stage >> ns) {
    marks[frame][stage] = ns;
    ++lines;
  }
  std::filesystem::remove(path);
  // Four stages per frame (first_fragment, received, decode, decoded) give 32 lines for 8 frames.
  EXPECT_EQ(lines, 4 * kFrames);
  ASSERT_EQ(marks.size(), size_t(kFrames));
  for (const auto& [index, m] : marks) {
    EXPECT_GE(index, 100u);
    ASSERT_EQ(m.size(), 4u) << index;
    EXPECT_EQ(m.at("received") - m.at("first_fragment"), 50'000) << index;
    // The stages must be in order: received, then decode, then decoded.
    EXPECT_LE(m.at("received"), m.at("decode")) << index;
    EXPECT_LE(m.at("decode"), m.at("decoded")) << index;
  }
}
