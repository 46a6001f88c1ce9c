/*
 * Checks MeasureLumaSharpness on 10-bit two-plane pictures, and the sampled logging of
 * pax_log_sharpness. The measured window lies in the left half of the luma plane. For 64x32 it is
 * that whole half, 32x32. For 2048x600 it is 512x512, centred in that half. Min and max come from
 * inside the window only, a flat window scores zero, and pictures whose planes are too small are
 * refused.
 */
#include "luma_sharpness.h"

#include <gtest/gtest.h>

#include <string>

#include "qv/video/pixel_buffer_ref.h"
#include "test_pictures.h"
#include "vt_encoder.h"

namespace tav::encoder {
namespace {

using qv::video::PixelBufferRef;

PixelBufferRef NewBuffer(int width, int height) {
  return PixelBufferRef::Adopt(
      qv::video::PixelBuffer::Allocate(width, height, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange));
}

TEST(LumaSharpness, FlatPictureHasNoSharpness) {
  auto buffer = NewBuffer(64, 32);
  qv::video::testing::FillFlat(buffer.get(), 500, 512, 512);
  LumaSharpness s;
  ASSERT_TRUE(MeasureLumaSharpness(*buffer, &s));
  EXPECT_DOUBLE_EQ(s.sharpness, 0.0);
  EXPECT_EQ(s.min, 500);
  EXPECT_EQ(s.max, 500);
  // Only the left half of the 64-wide plane is measured, while all 32 rows fit.
  EXPECT_EQ(s.columns, 32u);
  EXPECT_EQ(s.rows, 32u);
}

TEST(LumaSharpness, ColumnStripesCountHalfTheirStepInTheCentredWindow) {
  // 2048 wide: the window is 512 columns centred in the left 1024, i.e.
  // columns 256..767; 600 rows give a 512-row window at rows 44..555.
  auto buffer = NewBuffer(2048, 600);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 2048; ++x) {
      // Outside the window the picture is wild; inside it alternates 100/300.
      const bool inside = x >= 256 && x < 768 && y >= 44 && y < 556;
      // Codes outside the window range over 0..1023, so the min of 100 and max of 300 checked
      // below prove that nothing outside the window is read.
      const int code = inside ? (x % 2 == 0 ? 100 : 300) : ((x * 37 + y * 11) % 1024);
      // Samples hold the 10-bit code in their top bits, so 300 is stored as 300 << 6 = 19200.
      buffer->PlaneRow(0, y)[x] = std::uint16_t(code << 6);
    }
  }
  LumaSharpness s;
  ASSERT_TRUE(MeasureLumaSharpness(*buffer, &s));
  EXPECT_EQ(s.columns, 512u);
  EXPECT_EQ(s.rows, 512u);
  EXPECT_DOUBLE_EQ(s.sharpness, 100.0) << "horizontal steps of 200, no vertical ones, over two neighbours";
  EXPECT_EQ(s.min, 100);
  EXPECT_EQ(s.max, 300);
}

TEST(LumaSharpness, TinyPlanesAreSkipped) {
  // A plane 3 wide or 2 high is refused. The 6x16 picture fails on its 3-wide chroma plane even
  // though its luma plane is 6 wide.
  auto buffer = NewBuffer(3, 16);
  LumaSharpness s;
  EXPECT_FALSE(MeasureLumaSharpness(*buffer, &s));
  auto low = NewBuffer(16, 2);
  EXPECT_FALSE(MeasureLumaSharpness(*low, &s));
  auto small_chroma = NewBuffer(6, 16);  // chroma plane 3 wide
  EXPECT_FALSE(MeasureLumaSharpness(*small_chroma, &s));
  auto smallest = NewBuffer(8, 8);  // chroma plane 4 x 4
  EXPECT_TRUE(MeasureLumaSharpness(*smallest, &s));
}

TEST(LumaSharpness, EveryThirtiethCallLogsOneLine) {
  auto buffer = NewBuffer(64, 32);
  qv::video::testing::FillFlat(buffer.get(), 700, 512, 512);
  ::testing::internal::CaptureStderr();
  // Sixty calls with a buffer produce two lines, and the null call adds none.
  for (int i = 0; i < 60; ++i) pax_log_sharpness(buffer.get());
  pax_log_sharpness(nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  // Counts occurrences of the tag, one per logged line.
  for (std::size_t at = log.find("kest-sharp"); at != std::string::npos; at = log.find("kest-sharp", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_NE(log.find("[ServerBuild] kest-sharp: encode-input luma sharpness=0.000 min=700 max=700 (centre 32x32 L eye, "
                     "frame "),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tav::encoder
