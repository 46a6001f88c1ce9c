// The vectorised steps of the conversion against the per-value formulas
// they replace: gain and gamma against ToneStep::Apply, the strip writer
// against LumaCode/CbCode/CrCode, and whole conversions of edge colours
// against the per-sample reference, with foveation off and on (including a
// warp strong enough to leave the permute path), odd sizes and both byte
// orders. Each runs with the AVX-512 loops (where the machine has them) and
// with the portable loops. The codes written straight from 8-bit texels,
// which only the AVX-512 loops do, are checked against the same formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "avx512_support.h"
#include "byte_plane_table.h"
#include "centred_strip_codes.h"
#include "conversion_math.h"
#include "conversion_reference.h"
#include "fast_tone.h"
#include "kernel_runner.h"
#include "strip_codes.h"
#include "test_textures.h"
#include "texel_fetch.h"
#include "tone_run.h"
#include "vector_codes.h"

// GCC 12's AVX-512 headers self-initialise their "undefined" vectors, which
// its own uninitialised-use analysis reports; nothing here reads them.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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

// The unorm decode of every code in every channel position, bit for bit
// against the division, on runs with and without a partial last vector.
TEST(UnormDecode, EveryCodeAsTheDivisionRoundsIt) {
  WithEachLoopKind([] {
    constexpr int kTexels = 256;
    std::vector<std::uint32_t> texels(kTexels);
    for (int k = 0; k < kTexels; ++k)
      texels[k] = static_cast<std::uint32_t>(k) | static_cast<std::uint32_t>(255 - k) << 8 |
                  static_cast<std::uint32_t>(k * 7 % 256) << 16 | 0xff000000u;
    for (const int n : {kTexels, 250}) {
      std::vector<float> r(kTexels), g(kTexels), b(kTexels);
      DecodeUnormRun({texels.data(), 16, 8, 0, texels.data() + n}, n, {r.data(), g.data(), b.data()});
      const auto quotient = [](std::uint32_t code) { return static_cast<float>(code) / 255.0f; };
      for (int k = 0; k < n; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[k]), std::bit_cast<std::uint32_t>(quotient(texels[k] >> 16 & 255)))
            << "texel " << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(g[k]), std::bit_cast<std::uint32_t>(quotient(255 - k))) << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b[k]), std::bit_cast<std::uint32_t>(quotient(k))) << k;
      }
    }
  });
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

QV_MEDIA_AVX512_TARGET std::array<std::int32_t, 16> VectorRoundedCodes(const float* v, int lo, int hi) {
  std::array<std::int32_t, 16> codes;
  _mm512_storeu_si512(codes.data(), RoundedCodes(_mm512_loadu_ps(v), lo, hi));
  return codes;
}

// The vector rounding against RoundedCode: the floats around every integer
// and every half up to past the largest bound, every 97th float between,
// and values outside (NaN, infinities, negatives, huge ones).
TEST(VectorCodes, RoundLikeRoundedCode) {
  if (!HasAvx512Loops()) GTEST_SKIP() << "vector loops only";
  std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -1.0f, 1e30f, 4096.0f,
                               5000.5f, std::numeric_limits<float>::denorm_min()};
  for (int i = 0; i <= 2 * 1100; ++i) {
    float v = static_cast<float>(i) * 0.5f;
    for (int step = 0; step < 64; ++step) v = std::nextafter(v, 0.0f);
    for (int step = 0; step < 128; ++step, v = std::nextafter(v, 2000.0f)) values.push_back(v);
  }
  for (float v = 0.25f; v < 1100.0f; v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) + 97)) values.push_back(v);
  while (values.size() % 16) values.push_back(0.5f);
  for (const auto& [lo, hi] : {std::pair{64, 940}, std::pair{64, 960}}) {
    for (std::size_t i = 0; i < values.size(); i += 16) {
      const auto codes = VectorRoundedCodes(values.data() + i, lo, hi);
      for (int k = 0; k < 16; ++k)
        ASSERT_EQ(codes[k], RoundedCode(values[i + k], lo, hi)) << "v=" << values[i + k] << " bits "
                                                                 << std::bit_cast<std::uint32_t>(values[i + k]);
    }
  }
}

// The codes straight from the texels against the formulas of the colours
// the table gives them: tables of toned decodes and of the edge colours
// above (NaN, negatives, values past 1, luma on rounding edges), random
// texels in both byte orders, every even width up to three vectors, one to
// three strips, and outputs on and off cache-line boundaries.
struct CentredCase {
  const char* name;
  float gain, gamma_inv;  // gain 0: the table holds StripValues
  bool bgra;
};

class CentredStripCodes : public ::testing::TestWithParam<CentredCase> {};

TEST_P(CentredStripCodes, MatchThePerPixelFormulas) {
  if (!HasAvx512Loops()) GTEST_SKIP() << "the fused strip converter runs only with the AVX-512 loops";
  const CentredCase c = GetParam();
  std::array<float, 256> table{};
  const std::vector<float> values = StripValues();
  const ToneStep tone{c.gain, c.gamma_inv};
  for (int i = 0; i < 256; ++i)
    table[i] = c.gain == 0.0f ? values[static_cast<std::size_t>(i * 7) % values.size()]
                              : tone.Apply(static_cast<float>(i) / 255.0f);
  BytePlaneTable planes;
  BuildBytePlaneTable(table.data(), planes);
  const int rs = c.bgra ? 16 : 0, bs = c.bgra ? 0 : 16;
  const auto colour = [&](Texel32 t, int shift) { return table[(t >> shift) & 255u]; };
  std::mt19937 rng(21);
  constexpr int kMax = 96;
  constexpr std::size_t kStride = kMax + 32;             // words per luma row
  constexpr std::size_t kChromaStride = kStride - 16;    // and per chroma row, off the cache lines
  constexpr std::uint16_t kUntouched = 0xBEEF;
  for (int n = 2; n <= kMax; n += 2) {
    for (const int offset : {0, 2}) {
      const int strips = 1 + n % 3;
      std::vector<std::uint32_t> texels(2 * static_cast<std::size_t>(strips) * kMax);
      for (auto& t : texels) t = static_cast<std::uint32_t>(rng());
      if (n == kMax)  // every code of each channel
        for (int i = 0; i < kMax; ++i) texels[i] = i * 0x010203u, texels[kMax + i] = texels[i] ^ 0xffffffu;
      const Texel32* upper[3];
      const Texel32* lower[3];
      for (int s = 0; s < strips; ++s) {
        upper[s] = texels.data() + 2 * s * kMax;
        lower[s] = texels.data() + (2 * s + 1) * kMax;
      }
      struct alignas(64) Rows {
        std::uint16_t words[6 * kStride];
      };
      Rows luma, chroma;
      std::fill(std::begin(luma.words), std::end(luma.words), kUntouched);
      std::fill(std::begin(chroma.words), std::end(chroma.words), kUntouched);
      WriteCentredStripsAvx512(planes, rs, 8, bs, upper, lower, strips, n,
                               {luma.words + offset, chroma.words + offset, kStride, kChromaStride});
      FinishStripWrites();
      const auto code = [&](Texel32 t) { return LumaCode(pax_y(colour(t, rs), colour(t, 8), colour(t, bs))) << 6; };
      const int shifts[3] = {rs, 8, bs};
      for (int s = 0; s < strips; ++s) {
        const std::uint16_t* top = luma.words + 2 * s * kStride + offset;
        const std::uint16_t* bottom = top + kStride;
        const std::uint16_t* pairs = chroma.words + s * kChromaStride + offset;
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(top[i], code(upper[s][i])) << "n=" << n << " strip " << s << " i=" << i;
          ASSERT_EQ(bottom[i], code(lower[s][i])) << "n=" << n << " strip " << s << " i=" << i;
        }
        for (int i = 0; i < n / 2; ++i) {
          const int l = 2 * i, r = l + 1;
          float mean[3];
          for (int k = 0; k < 3; ++k)
            mean[k] = (((colour(upper[s][l], shifts[k]) + colour(upper[s][r], shifts[k])) +
                        colour(lower[s][l], shifts[k])) +
                       colour(lower[s][r], shifts[k])) *
                      0.25f;
          ASSERT_EQ(pairs[2 * i], CbCode(mean[0], mean[1], mean[2]) << 6) << "n=" << n << " pair " << i;
          ASSERT_EQ(pairs[2 * i + 1], CrCode(mean[0], mean[1], mean[2]) << 6) << "n=" << n << " pair " << i;
        }
      }
      const auto inside = [&](std::size_t i, std::size_t stride, int rows) {
        const std::size_t column = i % stride, row = i / stride;
        return column >= static_cast<std::size_t>(offset) && column < static_cast<std::size_t>(offset + n) &&
               row < static_cast<std::size_t>(rows);
      };
      for (std::size_t i = 0; i < 6 * kStride; ++i) {
        if (!inside(i, kStride, 2 * strips)) {
          ASSERT_EQ(luma.words[i], kUntouched) << "wrote outside, n=" << n;
        }
        if (!inside(i, kChromaStride, strips)) {
          ASSERT_EQ(chroma.words[i], kUntouched) << "wrote outside, n=" << n;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CentredStripCodes,
                         ::testing::Values(CentredCase{"decode", 1.0f, 0.0f, false},
                                           CentredCase{"gamma", 1.0f, 1.0f / 0.9f, true},
                                           CentredCase{"gain_gamma", 3.9f, 1.0f / 2.2f, false},
                                           CentredCase{"edge_colours", 0.0f, 0.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cheap power law against ShaderPow: every value of the conversion's
// range (every 61st float, the edges of the table segments and of the
// range, every decoded 8-bit value) stays within the bound the code margins
// are built on, and the vector loop gives the scalar function's bits.
std::vector<float> PowInputs() {
  std::vector<float> v;
  const std::uint32_t first = std::bit_cast<std::uint32_t>(1.0f / 536870912.0f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(8.0f);
  for (std::uint32_t bits = first; bits < last; bits += 61) v.push_back(std::bit_cast<float>(bits));
  for (std::uint32_t bits = first; bits < last; bits += 1u << 18)  // segment edges
    for (const std::uint32_t near : {bits, bits - 1, bits + 1})
      if (near >= first && near < last) v.push_back(std::bit_cast<float>(near));
  for (int c = 1; c < 256; ++c) v.push_back(static_cast<float>(c) / 255.0f);
  for (int c = 1; c < 256; ++c) v.push_back(qv::gpu::Unorm8DecodeTable(true)[c]);
  v.push_back(std::nextafter(8.0f, 0.0f));
  return v;
}

class FastPowBound : public ::testing::TestWithParam<float> {};

TEST_P(FastPowBound, WithinTheMarginBoundOfShaderPowEverywhere) {
  if (!HasAvx512Loops()) GTEST_SKIP() << "the approximate tone runs only with the AVX-512 loops";
  const float p = GetParam();
  const FastTone fast = BuildFastTone(ToneStep{1.0f, p});
  ASSERT_TRUE(fast.usable);
  const std::vector<float> xs = PowInputs();
  double worst = 0.0;  // largest error as a fraction of the bound
  for (const float x : xs) {
    const double approx = FastPow(fast, x);
    const double exact = qv::gpu::ShaderPow(x, p);
    const double bound = fast.relative * approx + fast.absolute;
    ASSERT_LE(std::fabs(approx - exact), bound) << "x=" << x << " p=" << p;
    worst = std::max(worst, std::fabs(approx - exact) / bound);
  }
  std::printf("exponent %.4f: largest error %.3f of the bound\n", p, worst);
  // The vector loop, with and without a gain, against the scalar function.
  for (const float gain : {1.0f, 0.3f, 3.9f}) {
    const FastTone f = BuildFastTone(ToneStep{gain, p});
    for (std::size_t start = 0; start < xs.size(); start += 4096) {
      const int n = static_cast<int>(std::min<std::size_t>(4096, xs.size() - start));
      std::vector<float> in(n + 16, 0.0f), out_r(n + 16), out_g(n + 16), out_b(n + 16);
      for (int i = 0; i < n; ++i) in[i] = xs[start + i] / 4.0f;
      FastToneRun(f, n, in.data(), in.data(), in.data(), out_r.data(), out_g.data(), out_b.data());
      for (int i = 0; i < n; ++i) {
        const float expected = FastPow(f, gain != 1.0f ? in[i] * gain : in[i]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_r[i]), std::bit_cast<std::uint32_t>(expected)) << in[i];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_b[i]), std::bit_cast<std::uint32_t>(expected)) << in[i];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exponents, FastPowBound,
                         ::testing::Values(1.0f / 0.9f, 1.0f / 2.2f, 2.2f, 0.25f, 4.0f, 1.0f, 0.5f, 3.3f));

TEST(FastTone, OnlyForExponentsItCovers) {
  EXPECT_FALSE(BuildFastTone(ToneStep{1.0f, 0.0f}).usable);
  EXPECT_FALSE(BuildFastTone(ToneStep{2.0f, 0.0f}).usable);
  EXPECT_FALSE(BuildFastTone(ToneStep{1.0f, 0.24f}).usable);
  EXPECT_FALSE(BuildFastTone(ToneStep{1.0f, 4.01f}).usable);
  EXPECT_FALSE(BuildFastTone(ToneStep{4.0f, 1.0f / 0.9f}).usable);
  EXPECT_EQ(BuildFastTone(ToneStep{1.0f, 1.0f / 0.9f}).usable, HasAvx512Loops());
}

TEST(FastTone, ZeroAndValuesOutsideTheTables) {
  const FastTone fast = BuildFastTone(ToneStep{1.0f, 1.0f / 0.9f});
  EXPECT_EQ(FastPow(fast, 0.0f), 0.0f);
  EXPECT_EQ(FastPow(fast, -0.0f), 0.0f);
  EXPECT_EQ(FastPow(fast, -1.0f), 0.0f);
  EXPECT_EQ(FastPow(fast, std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_TRUE(std::isnan(FastPow(fast, 1e-10f)));
  EXPECT_TRUE(std::isnan(FastPow(fast, 8.0f)));
  EXPECT_TRUE(std::isnan(FastPow(fast, std::numeric_limits<float>::infinity())));
}

// Values before the tone whose exact luma lands on, or within a few units in
// the last place of, a rounding edge: found by bisection on grey.
std::vector<float> GreysAtLumaEdges(const ToneStep& tone) {
  std::vector<float> v;
  const auto luma_value = [&](float x) {
    const float c = tone.Apply(x);
    return 64.0f + 876.0f * pax_y(c, c, c);
  };
  for (int code = 64; code < 940; code += 7) {
    const float edge = static_cast<float>(code) + 0.5f;
    float lo = 0.0f, hi = 4.0f / (tone.apply_gain() ? tone.gain : 1.0f);
    for (int i = 0; i < 60 && lo < hi; ++i) {
      const float mid = 0.5f * (lo + hi);
      if (mid == lo || mid == hi) break;
      (luma_value(mid) < edge ? lo : hi) = mid;
    }
    float x = lo;
    for (int k = 0; k < 4; ++k) x = std::nextafter(x, 0.0f);
    for (int k = 0; k < 9; ++k, x = std::nextafter(x, 8.0f)) v.push_back(x);
  }
  return v;
}

struct CheckedCase {
  float gain, gamma_inv;
};

class CheckedCodes : public ::testing::TestWithParam<CheckedCase> {};

// Approximate tone, checked codes and the exact redo of the flagged blocks
// give the codes of the exact tone, for random colours and colours at the
// edges; and for random colours few blocks need the redo.
TEST_P(CheckedCodes, EqualTheExactCodes) {
  if (!HasAvx512Loops()) GTEST_SKIP() << "the approximate tone runs only with the AVX-512 loops";
  const ToneStep tone{GetParam().gain, GetParam().gamma_inv};
  const FastTone fast = BuildFastTone(tone);
  ASSERT_TRUE(fast.usable);
  const std::vector<float> edges = GreysAtLumaEdges(tone);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  std::size_t blocks = 0, redone = 0;
  for (int round = 0; round < 3000; ++round) {
    const int n = round % 7 == 0 ? 2 * (1 + round % 32) : kStripColumns;
    RowColours top, bottom, exact_top, exact_bottom;
    const bool at_edges = round % 3 == 0;
    // Black, white and the primaries: codes at the ends of their ranges.
    const bool extremes = round % 6 == 1;
    const float ends[] = {0.0f, 1.0f, std::nextafter(1.0f, 0.0f), 1e-9f, 0.5f};
    const auto value = [&] {
      if (extremes) return ends[rng() % std::size(ends)];
      return at_edges ? edges[rng() % edges.size()] : any(rng);
    };
    for (int i = 0; i < kStripColumns + 16; ++i) {
      top.r[i] = value(), top.g[i] = value(), top.b[i] = value();
      bottom.r[i] = value(), bottom.g[i] = value(), bottom.b[i] = value();
      if (at_edges && i % 2) top.g[i] = top.b[i] = top.r[i];  // greys: luma straight at the edge
    }
    exact_top = top, exact_bottom = bottom;
    ToneRun(tone, n, exact_top.r, exact_top.g, exact_top.b);
    ToneRun(tone, n, exact_bottom.r, exact_bottom.g, exact_bottom.b);
    std::vector<std::uint16_t> want_top(kStripColumns), want_bottom(kStripColumns), want_chroma(kStripColumns);
    WriteStripCodes(exact_top, exact_bottom, n, want_top.data(), want_bottom.data(), want_chroma.data());

    std::vector<std::uint16_t> got_top(kStripColumns), got_bottom(kStripColumns), got_chroma(kStripColumns);
    const std::uint32_t flagged =
        WriteStripCodesChecked(fast, top, bottom, n, got_top.data(), got_bottom.data(), got_chroma.data());
    ASSERT_EQ(flagged >> (n / 2 - 1) >> 1, 0u) << "flagged a block past the strip";
    ExactBlockRedo(tone).Add(top, bottom, flagged, got_top.data(), got_bottom.data(), got_chroma.data());
    FinishStripWrites();
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(got_top[i], want_top[i]) << "round " << round << " column " << i;
      ASSERT_EQ(got_bottom[i], want_bottom[i]) << "round " << round << " column " << i;
      ASSERT_EQ(got_chroma[i], want_chroma[i]) << "round " << round << " chroma " << i;
    }
    if (!at_edges && !extremes) {
      blocks += n / 2;
      redone += std::popcount(flagged);
    }
  }
  std::printf("redone %zu of %zu random blocks\n", redone, blocks);
  EXPECT_LT(redone * 20, blocks) << "the margins are too wide to help";
}

INSTANTIATE_TEST_SUITE_P(Settings, CheckedCodes,
                         ::testing::Values(CheckedCase{1.0f, 1.0f / 0.9f}, CheckedCase{1.7f, 1.0f / 0.9f},
                                           CheckedCase{0.3f, 1.0f / 2.2f}, CheckedCase{3.9f, 2.2f},
                                           CheckedCase{1.0f, 0.25f}, CheckedCase{1.2f, 4.0f}));

// The exact redo of gathered blocks against the per-pixel formulas: many
// strips into one redo (so that it also empties itself when full), random
// sets of blocks, colours at the luma edges, in the tone's corners and
// random; the columns of blocks not redone stay as they were.
void CheckBlockRedo(const CheckedCase& c) {
  const ToneStep tone{c.gain, c.gamma_inv};
  const std::vector<float> edges = GreysAtLumaEdges(tone);
  const std::vector<float> corners = ToneInputs();
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  constexpr int kStrips = 40;
  constexpr std::uint16_t kUntouched = 0xabcd;
  std::vector<RowColours> tops(kStrips), bottoms(kStrips);
  std::vector<std::uint32_t> masks(kStrips);
  std::vector<std::vector<std::uint16_t>> luma_top(kStrips), luma_bottom(kStrips), chroma(kStrips);
  ExactBlockRedo redo(tone);
  for (int s = 0; s < kStrips; ++s) {
    const int kind = s % 3;
    const auto value = [&] {
      if (kind == 0) return edges[rng() % edges.size()];
      if (kind == 1) return corners[rng() % corners.size()];
      return any(rng);
    };
    for (int i = 0; i < kStripColumns; ++i) {
      tops[s].r[i] = value(), tops[s].g[i] = value(), tops[s].b[i] = value();
      bottoms[s].r[i] = value(), bottoms[s].g[i] = value(), bottoms[s].b[i] = value();
      if (kind == 0 && i % 2) tops[s].g[i] = tops[s].b[i] = tops[s].r[i];  // greys: luma straight at the edge
    }
    masks[s] = s % 5 == 0 ? 0xffffffffu : static_cast<std::uint32_t>(rng()) & static_cast<std::uint32_t>(rng());
    luma_top[s].assign(kStripColumns, kUntouched);
    luma_bottom[s].assign(kStripColumns, kUntouched);
    chroma[s].assign(kStripColumns, kUntouched);
    redo.Add(tops[s], bottoms[s], masks[s], luma_top[s].data(), luma_bottom[s].data(), chroma[s].data());
  }
  redo.Finish();
  for (int s = 0; s < kStrips; ++s) {
    for (int block = 0; block < kStripColumns / 2; ++block) {
      const int l = 2 * block;
      if (!(masks[s] >> block & 1u)) {
        for (int i = l; i < l + 2; ++i) {
          ASSERT_EQ(luma_top[s][i], kUntouched) << "strip " << s << " column " << i;
          ASSERT_EQ(luma_bottom[s][i], kUntouched) << "strip " << s << " column " << i;
          ASSERT_EQ(chroma[s][i], kUntouched) << "strip " << s << " column " << i;
        }
        continue;
      }
      float r[4], g[4], b[4];
      const RowColours* rows[2] = {&tops[s], &bottoms[s]};
      for (int k = 0; k < 4; ++k) {
        const RowColours& from = *rows[k / 2];
        r[k] = tone.Apply(from.r[l + k % 2]);
        g[k] = tone.Apply(from.g[l + k % 2]);
        b[k] = tone.Apply(from.b[l + k % 2]);
      }
      const auto luma = [&](int k) { return static_cast<std::uint16_t>(LumaCode(pax_y(r[k], g[k], b[k])) << 6); };
      ASSERT_EQ(luma_top[s][l], luma(0)) << "strip " << s << " block " << block;
      ASSERT_EQ(luma_top[s][l + 1], luma(1)) << "strip " << s << " block " << block;
      ASSERT_EQ(luma_bottom[s][l], luma(2)) << "strip " << s << " block " << block;
      ASSERT_EQ(luma_bottom[s][l + 1], luma(3)) << "strip " << s << " block " << block;
      const float ar = (((r[0] + r[1]) + r[2]) + r[3]) * 0.25f;
      const float ag = (((g[0] + g[1]) + g[2]) + g[3]) * 0.25f;
      const float ab = (((b[0] + b[1]) + b[2]) + b[3]) * 0.25f;
      ASSERT_EQ(chroma[s][l], static_cast<std::uint16_t>(CbCode(ar, ag, ab) << 6))
          << "strip " << s << " block " << block;
      ASSERT_EQ(chroma[s][l + 1], static_cast<std::uint16_t>(CrCode(ar, ag, ab) << 6))
          << "strip " << s << " block " << block;
    }
  }
}

class BlockRedo : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(BlockRedo, MatchesThePerPixelFormulas) { WithEachLoopKind([this] { CheckBlockRedo(GetParam()); }); }

INSTANTIATE_TEST_SUITE_P(Settings, BlockRedo,
                         ::testing::Values(CheckedCase{1.0f, 1.0f / 0.9f}, CheckedCase{1.7f, 1.0f / 0.9f},
                                           CheckedCase{0.3f, 1.0f / 2.2f}, CheckedCase{3.9f, 2.2f},
                                           CheckedCase{1.0f, 1.0f}, CheckedCase{1.2f, 4.0f}));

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
        // Even eye widths that are no multiple of 32: strips split where the eyes meet.
        PictureCase{"plain_eyes_meet_mid_strip", PixelFormat::RGBA8Unorm, 50, 7, 50, 14, 0.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"plain_bgra_source_larger", PixelFormat::BGRA8Unorm, 46, 10, 52, 23, 0.0f, 0.0f, 1.7f},
        PictureCase{"fovea_k1", PixelFormat::RGBA8Unorm, 64, 16, 64, 32, 1.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"fovea_odd_srgb", PixelFormat::BGRA8Unorm_sRGB, 37, 11, 37, 22, 1.0f, 1.0f / 0.9f, 1.3f},
        // A strong warp squeezes the edges past 32 source columns per 16 outputs.
        PictureCase{"fovea_strong_wide", PixelFormat::RGBA8Unorm, 200, 9, 200, 18, 6.0f, 1.0f / 0.9f, 1.0f},
        PictureCase{"fovea_no_gamma", PixelFormat::BGRA8Unorm, 51, 13, 51, 26, 2.0f, 0.0f, 1.0f},
        PictureCase{"fovea_gamma_2_2_gain", PixelFormat::RGBA8Unorm, 96, 40, 90, 77, 1.0f, 1.0f / 2.2f, 0.4f},
        PictureCase{"fovea_exponent_4", PixelFormat::RGBA8Unorm_sRGB, 70, 33, 70, 66, 1.5f, 4.0f, 3.9f},
        PictureCase{"fovea_exponent_quarter", PixelFormat::BGRA8Unorm, 70, 33, 70, 66, 0.5f, 0.25f, 1.0f},
        PictureCase{"fovea_exponent_beyond_table", PixelFormat::RGBA8Unorm, 40, 12, 40, 24, 1.0f, 5.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::media
