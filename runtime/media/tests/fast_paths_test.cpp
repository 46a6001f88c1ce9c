// The vectorised steps of the conversion against the per-value formulas
// they replace: gain and gamma against ToneStep::Apply, the strip writer
// against LumaCode/CbCode/CrCode, and whole conversions of edge colours
// against the per-sample reference, with foveation off and on (including a
// warp strong enough to leave the permute path), odd sizes and both byte
// orders. Each runs with the AVX-512 loops (where the machine has them) and
// with the portable loops.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "avx512_support.h"
#include "conversion_math.h"
#include "conversion_reference.h"
#include "kernel_runner.h"
#include "strip_codes.h"
#include "test_textures.h"
#include "tone_run.h"

namespace qv::media {
namespace {

using qv::gpu::PixelFormat;
using testing::ReferenceParams;

// Runs check once with the machine's fastest loops and once with the portable ones.
template <typename Check>
void WithEachLoopKind(const Check& check) {
  for (const bool vector : {true, false}) {
    SCOPED_TRACE(vector ? "fastest loops" : "portable loops");
    UseAvx512Loops(vector);
    check();
    UseAvx512Loops(true);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Inputs of the tone step: edges of its branches and of the float range,
// every decoded 8-bit value, and random filtered values up to the largest gain.
std::vector<float> ToneInputs() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,     -0.0f,       -1.0f,       1e-45f,      1.17549421e-38f, 1.17549435e-38f,
                          1e-30f,   1e-7f,       6e-8f,       0.5f,        1.0f,            1.41421354f,
                          1.41421366f, 2.0f,     3.999f,      4.0f,        inf,             -inf,
                          std::numeric_limits<float>::quiet_NaN()};
  for (int c = 0; c < 256; ++c) v.push_back(static_cast<float>(c) / 255.0f);
  for (int c = 0; c < 256; ++c) v.push_back(qv::gpu::Unorm8DecodeTable(true)[c]);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  for (int i = 0; i < 4000; ++i) v.push_back(any(rng) * (i % 2 ? 1.0f : 4.0f));
  return v;
}

struct ToneCase {
  float gain, gamma_inv;
};

class ToneRunMatchesApply : public ::testing::TestWithParam<ToneCase> {};

void CheckToneRun(const ToneCase& c);

TEST_P(ToneRunMatchesApply, BitForBitOverEdgesAndTails) { WithEachLoopKind([this] { CheckToneRun(GetParam()); }); }

void CheckToneRun(const ToneCase& c) {
  const ToneStep tone{c.gain, c.gamma_inv};
  const std::vector<float> inputs = ToneInputs();
  for (const int n : {1, 15, 16, 17, 33, 64}) {
    for (std::size_t start = 0; start < inputs.size(); start += n) {
      const int count = static_cast<int>(std::min<std::size_t>(n, inputs.size() - start));
      std::vector<float> r(count + 16), g(count + 16), b(count + 16);  // room for whole vectors
      for (int i = 0; i < count; ++i) {
        r[i] = inputs[start + i];
        g[i] = inputs[(start + i + 7) % inputs.size()];
        b[i] = inputs[(start + i + 13) % inputs.size()];
      }
      const std::vector<float> r0 = r, g0 = g, b0 = b;
      ToneRun(tone, count, r.data(), g.data(), b.data());
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(tone.Apply(r0[i]))) << r0[i];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(g[i]), std::bit_cast<std::uint32_t>(tone.Apply(g0[i]))) << g0[i];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b[i]), std::bit_cast<std::uint32_t>(tone.Apply(b0[i]))) << b0[i];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ToneRunMatchesApply,
                         ::testing::Values(ToneCase{1.0f, 1.0f / 0.9f}, ToneCase{1.7f, 1.0f / 0.9f},
                                           ToneCase{0.3f, 1.0f / 2.2f}, ToneCase{3.9f, 2.2f},
                                           ToneCase{1.5f, 0.0f}, ToneCase{1.0f, 12.0f}));

// Colours whose codes sit on or next to rounding edges and clamps, besides
// ordinary ones.
std::vector<float> StripValues() {
  std::vector<float> v = {0.0f, 1.0f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1e-9f, 0.25f};
  // Luma of a grey g is g (the weights sum to 1 in float within an ulp):
  // values where 64 + 876 g lands on and near halves.
  for (int code = 64; code <= 940; code += 37) {
    const float edge = (static_cast<float>(code) + 0.5f - 64.0f) / 876.0f;
    v.push_back(edge);
    v.push_back(std::nextafter(edge, 0.0f));
    v.push_back(std::nextafter(edge, 1.0f));
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> any(-0.1f, 1.1f);
  for (int i = 0; i < 300; ++i) v.push_back(any(rng));
  return v;
}

void CheckStripCodes();

TEST(StripCodes, MatchLumaCbCrFormulasForEveryWidth) { WithEachLoopKind(CheckStripCodes); }

void CheckStripCodes() {
  const std::vector<float> values = StripValues();
  std::size_t at = 0;
  const auto next = [&] { return values[at++ % values.size()]; };
  for (int n = 2; n <= kStripColumns; n += 2) {
    for (int round = 0; round < 6; ++round) {
      RowColours top, bottom;
      for (int i = 0; i < kStripColumns + 16; ++i) {
        top.r[i] = next(), top.g[i] = next(), top.b[i] = next();
        bottom.r[i] = next(), bottom.g[i] = next(), bottom.b[i] = next();
      }
      if (round == 0)  // greys: luma straight on the rounding edges
        for (int i = 0; i < n; ++i) top.g[i] = top.b[i] = top.r[i];
      constexpr std::uint16_t kUntouched = 0xBEEF;
      std::vector<std::uint16_t> luma_top(kStripColumns + 8, kUntouched), luma_bottom(kStripColumns + 8, kUntouched),
          chroma(kStripColumns + 8, kUntouched);
      WriteStripCodes(top, bottom, n, luma_top.data(), luma_bottom.data(), chroma.data());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(luma_top[i], LumaCode(pax_y(top.r[i], top.g[i], top.b[i])) << 6) << "n=" << n << " i=" << i;
        ASSERT_EQ(luma_bottom[i], LumaCode(pax_y(bottom.r[i], bottom.g[i], bottom.b[i])) << 6) << n << " " << i;
      }
      for (int i = 0; i < n / 2; ++i) {
        const int l = 2 * i, r = l + 1;
        const float ar = (((top.r[l] + top.r[r]) + bottom.r[l]) + bottom.r[r]) * 0.25f;
        const float ag = (((top.g[l] + top.g[r]) + bottom.g[l]) + bottom.g[r]) * 0.25f;
        const float ab = (((top.b[l] + top.b[r]) + bottom.b[l]) + bottom.b[r]) * 0.25f;
        ASSERT_EQ(chroma[2 * i], CbCode(ar, ag, ab) << 6) << "n=" << n << " pair " << i;
        ASSERT_EQ(chroma[2 * i + 1], CrCode(ar, ag, ab) << 6) << "n=" << n << " pair " << i;
      }
      for (int i = n; i < kStripColumns + 8; ++i) {
        ASSERT_EQ(luma_top[i], kUntouched) << "wrote past the strip, n=" << n;
        ASSERT_EQ(luma_bottom[i], kUntouched);
        ASSERT_EQ(chroma[i], kUntouched);
      }
    }
  }
}

// Texels that sweep every code of each channel in different combinations,
// bands of black, white and the primaries, and the codes just inside the
// ends (1 and 254).
qv::gpu::Ref<qv::gpu::Texture> EdgeColourTexture(PixelFormat format, std::uint32_t w, std::uint32_t h, int seed) {
  auto t = testing::NewTexture(format, w, h);
  const bool bgra = format == PixelFormat::BGRA8Unorm || format == PixelFormat::BGRA8Unorm_sRGB;
  const std::uint8_t bands[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
                                   {0, 0, 255}, {1, 1, 1},     {254, 254, 254}, {255, 254, 1}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t rgb[3];
      if (y % 4 == 1) {
        const auto& band = bands[(x / 3 + y / 4 + seed) % 8];
        rgb[0] = band[0], rgb[1] = band[1], rgb[2] = band[2];
      } else {
        const std::uint32_t i = y * w + x + seed * 101;
        rgb[0] = static_cast<std::uint8_t>(i), rgb[1] = static_cast<std::uint8_t>(255 - i * 3);
        rgb[2] = static_cast<std::uint8_t>(i * 7 + y);
      }
      std::uint8_t* p = t->Data() + std::size_t{y} * t->BytesPerRow() + 4 * x;
      p[0] = bgra ? rgb[2] : rgb[0];
      p[1] = rgb[1];
      p[2] = bgra ? rgb[0] : rgb[2];
      p[3] = 255;
    }
  }
  return t;
}

struct PictureCase {
  const char* name;
  PixelFormat format;
  std::uint32_t cw, ch;
  std::uint32_t src_w, src_h;
  float k, gamma_inv, gain;
};

class FastPathsMatchReference : public ::testing::TestWithParam<PictureCase> {};

void CheckPicture(const PictureCase& c);

TEST_P(FastPathsMatchReference, EdgeColoursBitForBit) { WithEachLoopKind([this] { CheckPicture(GetParam()); }); }

void CheckPicture(const PictureCase& c) {
  auto left = EdgeColourTexture(c.format, c.src_w, c.src_h, 0);
  auto right = EdgeColourTexture(c.format, c.src_w, c.src_h, 5);
  ReferenceParams p;
  p.k = c.k;
  p.gamma_inv = c.gamma_inv;
  p.gain = c.gain;
  const float h[4] = {1.3f, 0.9f, 0.9f, 1.3f}, v[4] = {1.0f, 1.2f, 1.05f, 1.15f};
  for (int i = 0; i < 4; ++i) p.tan_h[i] = h[i], p.tan_v[i] = v[i];
  const auto expected = testing::ReferenceConvert(*left, *right, c.cw, c.ch, p);
  const auto got = testing::RunConversionKernel(left.get(), right.get(), p, c.cw, c.ch);
  ASSERT_EQ(got.luma.size(), expected.luma.size());
  std::size_t luma_diffs = 0, chroma_diffs = 0;
  for (std::size_t i = 0; i < expected.luma.size(); ++i) luma_diffs += got.luma[i] != expected.luma[i];
  for (std::size_t i = 0; i < expected.cb.size(); ++i)
    chroma_diffs += (got.cb[i] != expected.cb[i]) + (got.cr[i] != expected.cr[i]);
  EXPECT_EQ(luma_diffs, 0u);
  EXPECT_EQ(chroma_diffs, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FastPathsMatchReference,
    ::testing::Values(
        PictureCase{"plain", PixelFormat::RGBA8Unorm, 64, 16, 64, 32, 0.0f, 0.0f, 1.0f},
        PictureCase{"plain_gamma", PixelFormat::RGBA8Unorm, 64, 16, 64, 32, 0.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"odd_eye_width_gamma_gain", PixelFormat::BGRA8Unorm_sRGB, 37, 11, 37, 22, 0.0f, 1.0f / 0.9f, 2.5f},
        PictureCase{"odd_source_larger", PixelFormat::RGBA8Unorm, 45, 19, 51, 41, 0.0f, 1.0f / 2.2f, 0.5f},
        PictureCase{"fovea_k1", PixelFormat::RGBA8Unorm, 64, 16, 64, 32, 1.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"fovea_odd_srgb", PixelFormat::BGRA8Unorm_sRGB, 37, 11, 37, 22, 1.0f, 1.0f / 0.9f, 1.3f},
        // A strong warp squeezes the edges past 32 source columns per 16 outputs.
        PictureCase{"fovea_strong_wide", PixelFormat::RGBA8Unorm, 200, 9, 200, 18, 6.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"fovea_no_gamma", PixelFormat::BGRA8Unorm, 51, 13, 51, 26, 2.0f, 0.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::media
