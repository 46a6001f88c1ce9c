/*
 * Checks ShaderPow against double-precision std::pow over (0, 4] for several exponents, its
 * results at zero, below the normal range, at NaN and at one, and that ShaderRoundNonNegative
 * rounds halves upward.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qv/gpu/shader_math.h"

using namespace qv::gpu;

TEST(ShaderMath, PowIsWithinAFewUlpOfTheTrueValue) {
  const float exponents[] = {1.0f / 0.9f, 1.0f / 2.2f, 0.5f, 1.0f, 2.4f};
  for (float e : exponents) {
    double worst = 0;
    // The loop takes 200000 samples spaced 2e-5 apart, and the worst relative error is kept.
    for (int i = 1; i <= 200000; ++i) {
      const float x = static_cast<float>(i) / 50000.0f;  // (0, 4], the range gain and gamma produce
      const double truth = std::pow(static_cast<double>(x), static_cast<double>(e));
      worst = std::max(worst, std::fabs(ShaderPow(x, e) - truth) / truth);
    }
    EXPECT_LT(worst, 2e-6) << "exponent " << e;  // 16 units in the last place
  }
}

TEST(ShaderMath, PowEdges) {
  EXPECT_EQ(ShaderPow(0.0f, 1.1f), 0.0f);
  EXPECT_EQ(ShaderPow(1e-39f, 1.1f), 0.0f);  // below the normal range
  EXPECT_EQ(ShaderPow(std::nanf(""), 1.1f), 0.0f);
  EXPECT_EQ(ShaderPow(1.0f, 1.1f), 1.0f);
  EXPECT_FLOAT_EQ(ShaderPow(4.0f, 0.5f), 2.0f);
}

TEST(ShaderMath, RoundGoesHalfAwayFromZero) {
  struct Case {
    float v;
    int expected;
  } cases[] = {{0.0f, 0}, {0.49999997f, 0}, {0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {249.5f, 250}, {939.49994f, 939}, {940.0f, 940}};
  for (const auto& c : cases) EXPECT_EQ(ShaderRoundNonNegative(c.v), c.expected) << c.v;
}
