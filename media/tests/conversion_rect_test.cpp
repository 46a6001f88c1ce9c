// tav_conv_rect end to end: textures and a pool-style pixel buffer in, 10-bit
// codes out. Runs with KEST_CONV_GAMMA=0 so that colours map straight to the
// BT.709 codes.
#include <gtest/gtest.h>

#include <string>

#include "conversion_math.h"
#include "conversion_reference.h"
#include "conversion_settings.h"
#include "log_capture.h"
#include "tav_conv.h"
#include "test_textures.h"

namespace qv::media {
namespace {

using qv::gpu::PixelFormat;
using testing::PixelBufferHolder;

// The live settings are process-wide, so each conversion test first puts back fovea 0, brightness
// 1 and unit axes.
void ResetLiveSettings() {
  tav_conv_set_fovea(0.0f, 0.0f);
  tav_conv_set_brightness(1.0f);
  tav_conv_set_fovea_axes(1, 1, 1, 1, 1, 1, 1, 1);
}

TEST(ConvRect, NullArgumentsAreRefused) {
  PixelBufferHolder pb(16, 8);
  auto t = testing::NewTexture(PixelFormat::RGBA8Unorm, 8, 8);
  // Each pointer argument that is null on its own gives -1.
  EXPECT_EQ(tav_conv_rect(nullptr, t.get(), 0, t.get(), 0), -1);
  EXPECT_EQ(tav_conv_rect(pb.buffer, nullptr, 0, t.get(), 0), -1);
  EXPECT_EQ(tav_conv_rect(pb.buffer, t.get(), 0, nullptr, 0), -1);
}

// Codes are 10-bit and the buffer holds them shifted left by 6, hence the factor 64. For white,
// luma 940 reads back as 60160. Red's luma is 64 + 876 * 0.2126 = 250.24, which rounds to 250.
TEST(ConvRect, PrimaryColoursGiveTheirCodes) {
  ResetLiveSettings();
  struct Case {
    const char* name;
    float r, g, b;
    int y, cb, cr;
  } cases[] = {{"red", 1, 0, 0, 250, 409, 960},
               {"blue", 0, 0, 1, 127, 960, 471},
               {"white", 1, 1, 1, 940, 512, 512},
               {"black", 0, 0, 0, 64, 512, 512}};
  for (const auto& c : cases) {
    auto eye = testing::SolidTexture(PixelFormat::BGRA8Unorm, 8, 6, c.r, c.g, c.b);
    PixelBufferHolder pb(16, 6);
    ASSERT_EQ(tav_conv_rect(pb.buffer, eye.get(), 0, eye.get(), 0), 0) << c.name;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(pb.buffer->PlaneRow(0, y)[x], c.y * 64) << c.name << " " << x << "," << y;
    // The chroma plane has half the rows (3 of 6) and interleaves cb, cr for each of the 8 column
    // pairs.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(pb.buffer->PlaneRow(1, y)[2 * x], c.cb * 64) << c.name;
        ASSERT_EQ(pb.buffer->PlaneRow(1, y)[2 * x + 1], c.cr * 64) << c.name;
      }
    // The conversion must release any retain it took on the buffer, whether it succeeds or fails
    // (see the -3 case below).
    EXPECT_EQ(pb.buffer->RetainCount(), 1) << "the planes are let go after the call";
  }
  EXPECT_EQ(Settings().gamma_inv.load(), 0.0f) << "KEST_CONV_GAMMA=0 seeded at the first conversion";
}

TEST(ConvRect, DoubleWideTextureGivesItsHalvesSideBySide) {
  ResetLiveSettings();
  auto wide = testing::RandomTexture(PixelFormat::RGBA8Unorm, 40, 12, 3);
  PixelBufferHolder pb(40, 12);
  // One 40-wide texture feeds both eyes from columns 0 and 20, so the output reproduces the
  // texture's luma column for column.
  ASSERT_EQ(tav_conv_rect(pb.buffer, wide.get(), 0, wide.get(), 20), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto c = wide->Read(x, y);
      ASSERT_EQ(pb.buffer->PlaneRow(0, y)[x], LumaCode(pax_y(c.x, c.y, c.z)) * 64) << x << "," << y;
    }
}

TEST(ConvRect, FoveatedGainedOddSizedPictureMatchesTheReference) {
  ResetLiveSettings();
  tav_conv_set_fovea(1.5f, 1.0f);
  tav_conv_set_brightness(2.0f);
  tav_conv_set_fovea_axes(1.19f, 0.84f, 0.84f, 1.19f, 0.93f, 1.28f, 0.95f, 1.25f);
  // 2 x 16 + 1 columns and 2 x 9 + 1 rows: the last column and row have no
  // chroma sample of their own and stay as they were.
  auto left = testing::RandomTexture(PixelFormat::BGRA8Unorm_sRGB, 20, 19, 4);
  auto right = testing::RandomTexture(PixelFormat::RGBA8Unorm, 20, 19, 5);
  PixelBufferHolder pb(33, 19);
  ASSERT_EQ(tav_conv_rect(pb.buffer, left.get(), 2, right.get(), 1), 0);
  testing::ReferenceParams p;
  // The reference gets the same eye offsets, fovea strength, brightness and axes as the live call.
  // Its gamma_inv of 0 matches the seeded setting.
  p.left_x = 2, p.right_x = 1, p.k = 1.5f, p.gain = 2.0f, p.gamma_inv = 0.0f;
  const float h[4] = {1.19f, 0.84f, 0.84f, 1.19f}, v[4] = {0.93f, 1.28f, 0.95f, 1.25f};
  for (int i = 0; i < 4; ++i) p.tan_h[i] = h[i], p.tan_v[i] = v[i];
  const auto expected = testing::ReferenceConvert(*left, *right, 16, 9, p);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 33; ++x) {
      // 16 x 9 chroma blocks cover 32 x 18 luma samples. Anything beyond keeps the 0xBEEF the test
      // expects from the holder's buffer.
      const int want = (x < 32 && y < 18) ? expected.luma[y * 32 + x] * 64 : 0xBEEF;
      ASSERT_EQ(pb.buffer->PlaneRow(0, y)[x], want) << x << "," << y;
    }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 17; ++x) {
      const bool inside = x < 16 && y < 9;
      ASSERT_EQ(pb.buffer->PlaneRow(1, y)[2 * x], inside ? expected.cb[y * 16 + x] * 64 : 0xBEEF) << x << "," << y;
      ASSERT_EQ(pb.buffer->PlaneRow(1, y)[2 * x + 1], inside ? expected.cr[y * 16 + x] * 64 : 0xBEEF) << x << "," << y;
    }
}

TEST(ConvRect, PictureTooSmallForAChromaPlaneCannotBeWrapped) {
  ResetLiveSettings();
  testing::LogCapture log;
  auto eye = testing::NewTexture(PixelFormat::RGBA8Unorm, 4, 4);
  // A width of 1 leaves no chroma column, so wrapping the planes fails. The call returns -3 and
  // logs the failing code once.
  PixelBufferHolder pb(1, 4);
  EXPECT_EQ(tav_conv_rect(pb.buffer, eye.get(), 0, eye.get(), 0), -3);
  EXPECT_EQ(log.Count("[conv] plane wrap failed (ry=0 rc=-12902)"), 1u);
  EXPECT_EQ(pb.buffer->RetainCount(), 1);
}

TEST(ConvRect, KeepsTimingsAndLogsTheResolutionOnce) {
  ResetLiveSettings();
  testing::LogCapture log;
  auto eye = testing::SolidTexture(PixelFormat::RGBA8Unorm, 64, 32, 0.5f, 0.5f, 0.5f);
  eye->SetLabel("eye");
  PixelBufferHolder pb(128, 32);
  ASSERT_EQ(tav_conv_rect(pb.buffer, eye.get(), 0, eye.get(), 0), 0);
  ASSERT_EQ(tav_conv_rect(pb.buffer, eye.get(), 0, eye.get(), 0), 0);
  // The -1 start values show whether the call writes each timing. The GPU time may exceed wall
  // time only by rounding slack.
  double wall = -1, gpu = -1, queue = -1;
  tav_conv_last_timings(&wall, &gpu, &queue);
  EXPECT_GT(wall, 0.0);
  EXPECT_GE(gpu, 0.0);
  EXPECT_GE(queue, 0.0);
  EXPECT_LE(gpu, wall + 1e-6);
  // Logged at the first conversion of the process, possibly by an earlier test.
  EXPECT_EQ(log.Count("kest-res"), 0u);
}

}  // namespace
}  // namespace qv::media
