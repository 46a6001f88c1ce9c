/*
 * Checks ConvertToInt16 and FramesInBlock. It covers how float samples are clamped, scaled and
 * truncated to int16, the peak magnitude the conversion returns, how the output vector is reused
 * from call to call, and how whole frames are counted from a sample count and channel count.
 */
#include "audio/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavrel::audio {
namespace {

struct ConversionCase {
  float in;
  int16_t out;
};

TEST(SampleConversion, ClampsScalesAndTruncatesTowardZero) {
  // Samples are scaled by 32767 and truncated: 0.25 → 8191.75 → 8191, 0.5 → 16383.5 → 16383, and
  // 0.00002 → about 0.66 → 0. Anything beyond ±1, including infinities, clamps to ±32767, so -1
  // never gives -32768. NaN becomes 0.
  const ConversionCase cases[] = {
      {1.5f, 32767},  {-1.5f, -32767}, {0.25f, 8191},  {-0.25f, -8191}, {1.0f, 32767},
      {-1.0f, -32767}, {0.0f, 0},       {0.00002f, 0}, {-0.00002f, 0},  {0.5f, 16383},
      {std::numeric_limits<float>::quiet_NaN(), 0},   {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const ConversionCase& c : cases) {
    std::vector<int16_t> out;
    // One sample per call, so each case checks its own output on its own.
    ConvertToInt16(&c.in, 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.out) << "input " << c.in;
  }
}

TEST(SampleConversion, PeakIsTheLargestClampedMagnitude) {
  std::vector<int16_t> out;
  const float quiet[] = {0.1f, -0.3f, 0.2f};
  EXPECT_FLOAT_EQ(ConvertToInt16(quiet, 3, out), 0.3f);
  const float loud[] = {0.1f, -7.0f, 0.2f};
  // The peak is measured after clamping, so -7.0 counts as 1.0. A block that holds only NaN
  // reports 0.
  EXPECT_FLOAT_EQ(ConvertToInt16(loud, 3, out), 1.0f);
  const float silent[] = {0.0f, 0.0f};
  EXPECT_FLOAT_EQ(ConvertToInt16(silent, 2, out), 0.0f);
  const float nan_only[] = {std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FLOAT_EQ(ConvertToInt16(nan_only, 1, out), 0.0f);
}

TEST(SampleConversion, BufferGrowsButNeverShrinks) {
  std::vector<int16_t> out;
  std::vector<float> big(1024, 0.5f);
  ConvertToInt16(big.data(), big.size(), out);
  EXPECT_EQ(out.size(), 1024u);
  const float small[] = {-0.5f, 0.25f};
  // The smaller block overwrites only the first two slots and does not resize the vector.
  ConvertToInt16(small, 2, out);
  EXPECT_EQ(out.size(), 1024u);
  EXPECT_EQ(out[0], -16383);
  EXPECT_EQ(out[1], 8191);
  EXPECT_EQ(out[2], 16383);  // beyond the block: left as it was
}

TEST(SampleConversion, FramesPerBlock) {
  EXPECT_EQ(FramesInBlock(1024, 2), 512u);
  EXPECT_EQ(FramesInBlock(1024, 0), 512u);  // an unknown layout counts as stereo
  EXPECT_EQ(FramesInBlock(1024, 1), 1024u);
  EXPECT_EQ(FramesInBlock(960, 6), 160u);
  // Integer division: 9 / 2 = 4.
  EXPECT_EQ(FramesInBlock(9, 2), 4u);  // a partial trailing frame is not counted
  EXPECT_EQ(FramesInBlock(0, 2), 0u);
}

}  // namespace
}  // namespace tavrel::audio
