// headset-sim's decoding pieces: metadata checks, the decoding options and
// the PNG pictures.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <filesystem>
#include <fstream>
#include <iterator>

#include "depth_map_writer.h"
#include "metadata_check.h"
#include "png_writer.h"
#include "sim_options.h"

using namespace headset_sim;
using qv::video::testing::DecodedPicture;

namespace {

// Builds a unit that the check accepts, which the "sound" case relies on: the pose record matches
// and all eight tangents are 1.0. The other fields keep VideoUnit's defaults.
VideoUnit sound_unit(uint64_t index, int64_t pts) {
  VideoUnit u;
  u.pts = pts;
  u.metadata.source_frame_index = index;
  u.metadata.pose_record_match = 1;
  for (int i = 0; i < 4; ++i) u.metadata.left_tangents[i] = u.metadata.right_tangents[i] = 1.0f;
  return u;
}

// Each case starts a fresh check and feeds it a sound unit (index 10, pts 100), then a unit at
// index 11, pts 200 with one field spoiled. Two rules compare against the unit before: "index
// repeats" sets the index back to 10, and "pts backwards" sets pts to 5, below 100.
TEST(MetadataCheck, FindsEachKindOfProblem) {
  struct Case {
    const char* name;
    void (*spoil)(VideoUnit&);
    const char* expected;  // text in the problem, null when sound
  } cases[] = {
      {"sound", [](VideoUnit&) {}, nullptr},
      {"pose mismatch", [](VideoUnit& u) { u.metadata.pose_record_match = 0; }, "pose_record_match is 0"},
      {"index repeats", [](VideoUnit& u) { u.metadata.source_frame_index = 10; }, "does not move forward"},
      {"pts backwards", [](VideoUnit& u) { u.pts = 5; }, "pts goes backwards"},
      {"quaternion", [](VideoUnit& u) { u.metadata.render_orientation[3] = 0.5f; }, "unit quaternion"},
      {"position", [](VideoUnit& u) { u.metadata.render_position[1] = NAN; }, "not finite"},
      {"tangent", [](VideoUnit& u) { u.metadata.right_tangents[2] = 0.0f; }, "tangents"},
  };
  for (const auto& c : cases) {
    MetadataCheck check;
    // The first unit sets the previous index and pts that the second unit is compared with, and it
    // must not raise a problem of its own.
    ASSERT_TRUE(check.check(sound_unit(10, 100)).empty()) << c.name;
    VideoUnit next = sound_unit(11, 200);
    c.spoil(next);
    const auto problems = check.check(next);
    if (c.expected == nullptr) {
      EXPECT_TRUE(problems.empty()) << c.name;
    } else {
      // Exactly one problem is expected, so spoiling one field must not also trip any other rule.
      ASSERT_EQ(problems.size(), 1u) << c.name;
      EXPECT_NE(problems[0].find(c.expected), std::string::npos) << c.name << ": " << problems[0];
    }
  }
}

TEST(DecodeOptions, ParsedFromTheCommandLine) {
  // Asking for PNGs and an HEVC dump leaves decoding on; only --no-decode (checked below) turns it
  // off.
  const auto parsed = parse_options({"--png-dir", "/tmp/x", "--png-every", "7", "--dump-hevc", "s.hevc"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->video.decode);
  EXPECT_EQ(parsed.options->video.png_dir, "/tmp/x");
  EXPECT_EQ(parsed.options->video.png_every, 7u);
  EXPECT_EQ(parsed.options->video.dump_hevc, "s.hevc");
  EXPECT_EQ(parse_options({"--depth-dir", "/tmp/d"}).options->video.depth_dir, "/tmp/d");
  EXPECT_FALSE(parse_options({"--no-decode"}).options->video.decode);
  // --png-every takes only whole numbers of at least 1. Zero, negatives, fractions and text each
  // leave options empty.
  for (const char* bad : {"0", "-3", "2.5", "x"})
    EXPECT_FALSE(parse_options({"--png-every", bad}).options) << bad;
  // These are the defaults from the first parse: two decode threads and no stage trace file.
  EXPECT_EQ(parsed.options->video.decode_threads, 2u);
  EXPECT_TRUE(parsed.options->video.stage_trace.empty());
  EXPECT_EQ(parse_options({"--decode-threads", "1"}).options->video.decode_threads, 1u);
  EXPECT_EQ(parse_options({"--decode-threads", "16"}).options->video.decode_threads, 16u);
  // The accepted range is 1 to 16 inclusive, so 0 and 17 are refused, as are fractions and text.
  for (const char* bad : {"0", "17", "1.5", "x"})
    EXPECT_FALSE(parse_options({"--decode-threads", bad}).options) << bad;
  EXPECT_EQ(parse_options({"--stage-trace", "/tmp/m.txt"}).options->video.stage_trace, "/tmp/m.txt");
}

// Builds a flat 10-bit 4:2:0 picture: w*h luma samples and (w/2)*(h/2) samples in each chroma
// plane. For 4x2 that is 8 luma and 2 of each chroma; odd sizes round the chroma planes down.
DecodedPicture flat_picture(int w, int h, uint16_t y, uint16_t cb, uint16_t cr) {
  DecodedPicture p;
  p.width = w;
  p.height = h;
  p.bit_depth = 10;
  p.y.assign(size_t(w) * h, y);
  p.cb.assign(size_t(w / 2) * (h / 2), cb);
  p.cr.assign(size_t(w / 2) * (h / 2), cr);
  return p;
}

// These are 10-bit video-range codes: luma 64 is black, 940 is white and chroma 512 is neutral.
// Grey works out as (502-64)/(940-64)*255 = 127.5, which gives 128; each channel may be off by 1.
TEST(PngWriter, VideoRangeCodesBecomeTheirColours) {
  struct Case {
    uint16_t y, cb, cr;
    uint8_t r, g, b;
  } cases[] = {{940, 512, 512, 255, 255, 255}, {64, 512, 512, 0, 0, 0}, {250, 409, 960, 255, 0, 0},
               {127, 960, 471, 0, 0, 255}, {502, 512, 512, 128, 128, 128}};
  for (const auto& c : cases) {
    // Every pixel has the same colour, so only the first three bytes, read as R, G, B, are
    // checked.
    const auto rgb = picture_to_rgb(flat_picture(4, 2, c.y, c.cb, c.cr));
    EXPECT_NEAR(rgb[0], c.r, 1) << c.y;
    EXPECT_NEAR(rgb[1], c.g, 1) << c.y;
    EXPECT_NEAR(rgb[2], c.b, 1) << c.y;
  }
}

TEST(PngWriter, WritesAFileThatDecodesToThePicture) {
  DecodedPicture p = flat_picture(6, 4, 64, 512, 512);
  // Row 1, column 2 of a 6-wide picture is index 1*6+2 = 8.
  p.y[1 * 6 + 2] = 940;  // one white pixel
  const auto path = std::filesystem::path(::testing::TempDir()) / "hsim_png_test.png";
  std::string error;
  ASSERT_TRUE(write_png(path.string(), p, &error)) << error;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  // The file must be longer than the 8-byte PNG signature, whose second byte is 'P'.
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');

  // FFmpeg's PNG decoder reads the file back: the whole file goes in as one packet and comes out
  // as one frame.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ASSERT_EQ(av_new_packet(packet, int(bytes.size())), 0);
  std::copy(bytes.begin(), bytes.end(), packet->data);
  ASSERT_EQ(avcodec_send_packet(ctx, packet), 0);
  ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0);
  EXPECT_EQ(frame->width, 6);
  EXPECT_EQ(frame->height, 4);
  // RGB24 has 3 bytes per pixel, so the white pixel at row 1, column 2 starts at linesize + 6. Its
  // neighbour in column 3 must stay black.
  ASSERT_EQ(frame->format, AV_PIX_FMT_RGB24);
  EXPECT_EQ(frame->data[0][frame->linesize[0] * 1 + 2 * 3], 255);
  EXPECT_EQ(frame->data[0][frame->linesize[0] * 1 + 3 * 3], 0);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);

  // A directory that does not exist makes write_png fail and put a "cannot write" message in
  // error.
  EXPECT_FALSE(write_png("/nonexistent-dir/x.png", p, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace

// Depth samples are 16-bit little-endian, and the binary PGM (P5, maxval 65535) stores them
// big-endian, so each pair is swapped: 34 12 becomes 12 34. The file is named by the frame index
// padded to eight digits.
TEST(DepthMapWriter, WritesBigEndianPgmNamedAfterTheVideoFrame) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "headset_sim_depth_test";
  // Starting from an empty directory means a file left from an earlier run cannot satisfy the
  // check.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  DepthUnit unit;
  unit.source_frame_index = 42;
  unit.width = 2;
  unit.height = 1;
  unit.bytes = {0x34, 0x12, 0xFF, 0x00};  // 0x1234, 0x00FF little-endian
  std::string error;
  ASSERT_TRUE(write_depth_pgm(dir.string(), unit, &error)) << error;
  std::ifstream in(dir / "depth_00000042.pgm", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header "P5\n2 1\n65535\n" is 3+4+6 = 13 bytes, plus 4 sample bytes, giving 17. The
  // explicit length is needed because the samples contain a zero byte.
  EXPECT_EQ(file, std::string("P5\n2 1\n65535\n\x12\x34\x00\xFF", 17));

  // Three bytes are too few for a 2x1 image of 16-bit samples, which needs 4. The write is refused
  // and the error names the size.
  unit.bytes.pop_back();
  EXPECT_FALSE(write_depth_pgm(dir.string(), unit, &error));
  EXPECT_NE(error.find("2x1"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}
