/*
 * Pins the view-configuration helpers: how a render-scale string is read and clamped, how a scale
 * shrinks an eye dimension to a multiple of 16, and how the mono flag selects the view type and
 * view count.
 */
#include <gtest/gtest.h>

#include "instance/view_configuration.h"

namespace tavrel {
namespace {

TEST(ViewConfiguration, RenderScaleParsingAndClamping) {
  const std::pair<const char*, float> cases[] = {
      {nullptr, 1.0f}, {"", 1.0f}, {"abc", 1.0f}, {"0", 1.0f}, {"-3", 1.0f},
      {"2", 1.0f},     {"0.1", 0.4f}, {"0.7", 0.7f}, {"0.55x", 0.55f},
  };
  // Null, empty, non-numeric, zero, negative and above-1 input all give 1.0. 0.1 clamps up to the
  // 0.4 floor, and text after the number is ignored, so 0.55x gives 0.55.
  for (const auto& [text, scale] : cases) EXPECT_FLOAT_EQ(ParseRenderScale(text), scale) << (text ? text : "null");
}

TEST(ViewConfiguration, EyeSizesRoundDownToSixteen) {
  const struct {
    float scale;
    uint32_t width, height;
  } cases[] = {{1.0f, 2176, 2048}, {0.7f, 1520, 1424}, {0.4f, 864, 816}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledEyeSize(c.scale, 2176), c.width) << c.scale;
    EXPECT_EQ(ScaledEyeSize(c.scale, 2048), c.height) << c.scale;
  }
}

TEST(ViewConfiguration, MonoAndStereo) {
  EXPECT_EQ(CurrentViewConfigurationType(true), XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO);
  EXPECT_EQ(CurrentViewConfigurationType(false), XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
  EXPECT_EQ(ViewCount(true), 1u);
  EXPECT_EQ(ViewCount(false), 2u);
}

}  // namespace
}  // namespace tavrel
