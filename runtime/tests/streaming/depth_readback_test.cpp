// The depth read-back on the GPU stand-in: pooling windows, widening,
// value encoding, the kernel choice and the failure results.
#include <gtest/gtest.h>

#include <qv/gpu/device.h>
#include <qv/gpu/texture.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "streaming/depth_readback.h"

namespace {

using qv::gpu::PixelFormat;
using qv::gpu::Ref;

// The texture holds at(x, y) with row y = 0 stored first and a row pitch of width * 4 bytes.
Ref<qv::gpu::Texture> DepthTexture(uint32_t width, uint32_t height, const std::function<float(uint32_t, uint32_t)>& at) {
  qv::gpu::TextureDescriptor descriptor;
  descriptor.format = PixelFormat::Depth32Float;
  descriptor.width = width;
  descriptor.height = height;
  auto texture = Ref<qv::gpu::Texture>::Adopt(qv::gpu::DefaultDevice()->NewTexture(descriptor));
  // The product is taken in size_t, so large sizes cannot overflow 32 bits.
  std::vector<float> values(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) values[static_cast<size_t>(y) * width + x] = at(x, y);
  texture->ReplaceRegion(0, 0, width, height, 0, values.data(), width * sizeof(float));
  return texture;
}

struct Map {
  bool ok = false;
  std::vector<uint16_t> values;
  double center = 0;
  int format = 0;
  kest::DepthReadbackDiag diag;
};

// The bytes are decoded as little-endian 16-bit values, low byte first. The i + 1 bound drops a
// trailing odd byte.
Map Read(qv::gpu::Texture* texture, uint16_t width, uint16_t height) {
  Map map;
  std::vector<uint8_t> bytes;
  map.ok = kest::DepthReadbackU16(qv::gpu::DefaultDevice(), texture, width, height, &bytes, &map.center, &map.format,
                                  &map.diag);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) map.values.push_back(bytes[i] | (bytes[i + 1] << 8));
  return map;
}

// The test reads the same variable as the code under test, so the expected values follow whichever
// kernel this run uses.
bool MaxSelected() { return kest::DepthPoolIsMax(std::getenv("KEST_DEPTH_POOL")); }

// The expected windows match boundaries at floor(gx * 1000 / 128): window 1 starts at column 7,
// window 2 at 15 and window 127 at 992. So the windows are 7 or 8 texels wide and do not overlap.
TEST(DepthReadbackTest, WindowsOf1000PooledTo128CoverEachSourcePixelOnce) {
  // One lit column at a time: column 6 is the last of window 0, column 7
  // the first of window 1.
  struct Case {
    uint32_t lit_column;
    uint32_t window;
  };
  for (const Case c : {Case{0, 0}, Case{6, 0}, Case{7, 1}, Case{14, 1}, Case{15, 2}, Case{999, 127}}) {
    auto texture = DepthTexture(1000, 1000, [&](uint32_t x, uint32_t) { return x == c.lit_column ? 1.0f : 0.0f; });
    const Map map = Read(texture.get(), 128, 128);
    ASSERT_TRUE(map.ok);
    ASSERT_EQ(map.values.size(), 128u * 128u);
    for (uint32_t gx = 0; gx < 128; ++gx) {
      // Only output row 0 is checked; exactly the window holding the lit column must be non-zero.
      EXPECT_EQ(map.values[gx] != 0, gx == c.window) << "lit column " << c.lit_column << " output column " << gx;
    }
  }
}

TEST(DepthReadbackTest, PoolingFollowsTheSelectedKernel) {
  // Window (0, 0) of 1000 -> 128 spans 7 x 7 texels; one of them is 0.98.
  auto texture = DepthTexture(1000, 1000, [](uint32_t x, uint32_t y) { return x == 3 && y == 3 ? 0.98f : 0.0f; });
  const Map map = Read(texture.get(), 128, 128);
  ASSERT_TRUE(map.ok);
  // Max keeps 0.98 (about 64224 after truncation); the mean spreads the single texel over all 49
  // texels of the window (about 1310).
  const uint16_t expected = MaxSelected() ? static_cast<uint16_t>(0.98f * 65535.0f)
                                          : static_cast<uint16_t>(0.98f / 49.0f * 65535.0f);
  EXPECT_EQ(map.values[0], expected);
}

TEST(DepthReadbackTest, SmallerSourceRepeatsEachTexelTwice) {
  // Each source texel has its own value x + 64y, so a texel written to the wrong place changes the
  // result.
  auto texture = DepthTexture(64, 64, [](uint32_t x, uint32_t y) { return static_cast<float>(x + 64 * y) / 4096.0f; });
  const Map map = Read(texture.get(), 128, 128);
  ASSERT_TRUE(map.ok);
  for (uint32_t gy = 0; gy < 128; ++gy) {
    for (uint32_t gx = 0; gx < 128; ++gx) {
      // Integer halving maps each 2 x 2 block of output back to one source texel.
      const float source = static_cast<float>(gx / 2 + 64 * (gy / 2)) / 4096.0f;
      ASSERT_EQ(map.values[gy * 128 + gx], static_cast<uint16_t>(source * 65535.0f)) << gx << "," << gy;
    }
  }
}

TEST(DepthReadbackTest, ValuesAreScaledTruncatedAndClamped) {
  struct Case {
    float depth;
    uint16_t value;
  };
  // A value that is not a number has no depth and gives 0, the code of no
  // surface; the infinities clamp like any value out of range.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // 0.5 gives 32767 because 32767.5 is truncated, not rounded. 2.0 clamps to 65535 and -1.0 to 0.
  for (const Case c : {Case{1.0f, 65535}, Case{0.5f, 32767}, Case{2.0f, 65535}, Case{-1.0f, 0}, Case{0.0f, 0},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{kInfinity, 65535}, Case{-kInfinity, 0}}) {
    auto texture = DepthTexture(32, 32, [&](uint32_t, uint32_t) { return c.depth; });
    const Map map = Read(texture.get(), 16, 16);
    ASSERT_TRUE(map.ok);
    // On a uniform map the centre sample (8, 8), the reported centre and raw_max all carry the
    // same value / 65535.
    EXPECT_EQ(map.values[8 * 16 + 8], c.value) << c.depth;
    EXPECT_DOUBLE_EQ(map.center, c.value / 65535.0);
    EXPECT_DOUBLE_EQ(map.diag.raw_max, c.value / 65535.0);
    EXPECT_DOUBLE_EQ(map.diag.nonzero_share, c.value != 0 ? 1.0 : 0.0);
    EXPECT_EQ(map.format, static_cast<int>(PixelFormat::Depth32Float));
  }
}

TEST(DepthReadbackTest, RowZeroIsTheTopOfTheImage) {
  // If output row 0 carries the top half's 0.25, the read-back does not flip the image vertically.
  auto texture = DepthTexture(256, 256, [](uint32_t, uint32_t y) { return y < 128 ? 0.25f : 0.75f; });
  const Map map = Read(texture.get(), 16, 16);
  ASSERT_TRUE(map.ok);
  EXPECT_EQ(map.values[0], static_cast<uint16_t>(0.25f * 65535.0f));
  EXPECT_EQ(map.values[15 * 16], static_cast<uint16_t>(0.75f * 65535.0f));
}

// Each bad argument is rejected: null device, null texture, zero width. A null diag is accepted.
// The first failure sets center and format to -1, and no bytes are written.
TEST(DepthReadbackTest, BadArgumentsFailWithoutOutput) {
  auto texture = DepthTexture(8, 8, [](uint32_t, uint32_t) { return 0.5f; });
  std::vector<uint8_t> bytes;
  double center = 0;
  int format = 0;
  EXPECT_FALSE(kest::DepthReadbackU16(nullptr, texture.get(), 16, 16, &bytes, &center, &format, nullptr));
  EXPECT_EQ(center, -1.0);
  EXPECT_EQ(format, -1);
  EXPECT_FALSE(kest::DepthReadbackU16(qv::gpu::DefaultDevice(), nullptr, 16, 16, &bytes, &center, &format, nullptr));
  EXPECT_FALSE(kest::DepthReadbackU16(qv::gpu::DefaultDevice(), texture.get(), 0, 16, &bytes, &center, &format,
                                      nullptr));
  EXPECT_TRUE(bytes.empty());
}

TEST(DepthReadbackTest, OnlyLowerCaseMaxSelectsTheMaximum) {
  EXPECT_TRUE(kest::DepthPoolIsMax("max"));
  // The match is exact and case-sensitive; a trailing space or a null pointer (unset variable)
  // selects the mean.
  for (const char* other : {"MAX", "Max", "mean", "", "max ", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(kest::DepthPoolIsMax(other)) << (other ? other : "(unset)");
  }
  EXPECT_EQ(kest::DepthPoolLabel(true), "depth downsample = MIN-POOL(max, legacy)");
  EXPECT_EQ(kest::DepthPoolLabel(false), "depth downsample = MEAN(inverse-depth, default)");
}

}  // namespace
