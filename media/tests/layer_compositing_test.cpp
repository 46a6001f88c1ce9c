// Layers drawn over the eye pictures by tav_conv_rect_layers against the
// per-pixel reference, for a table of poses, shapes, flags and formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layer_projection.h"
#include "layer_reference.h"
#include "tav_conv.h"
#include "test_textures.h"

namespace qv::media {
namespace {

using qv::gpu::PixelFormat;
using qv::gpu::Ref;
using qv::gpu::Texture;
using testing::PixelBufferHolder;

// With these offsets in a 100-wide texture, the left picture spans columns 6..45 and the right
// 52..91. The margins 0..5, 46..51 and 92..99 belong to neither picture and must stay unchanged.
constexpr std::uint32_t kWidth = 40, kHeight = 32;   // each eye's picture
constexpr std::uint32_t kTextureWidth = 100;         // both eyes side by side, with margins
constexpr std::uint32_t kOffsets[2] = {6, 52};
// The two rows swap and negate their first two values, so the left and right frusta mirror each
// other horizontally.
constexpr float kEyeFov[2][4] = {{-1.0f, 0.9f, 0.95f, -1.05f}, {-0.9f, 1.0f, 0.95f, -1.05f}};

// Writes a unit quaternion as x, y, z, w. The axis is normalised and the half angle is
// degrees*pi/360, so axis {0,1,0} at 180 degrees gives (0,1,0,0) and 0 degrees gives (0,0,0,1).
void Quaternion(float axis_x, float axis_y, float axis_z, float degrees, float q[4]) {
  const float half = degrees * 3.14159265f / 360.0f;
  const float n = std::sqrt(axis_x * axis_x + axis_y * axis_y + axis_z * axis_z);
  q[0] = axis_x / n * std::sin(half), q[1] = axis_y / n * std::sin(half), q[2] = axis_z / n * std::sin(half);
  q[3] = std::cos(half);
}

// A smooth pattern with alpha falling towards the right.
Ref<Texture> LayerImage(PixelFormat format, std::uint32_t w, std::uint32_t h) {
  // Red rises with x and green falls with y. Blue cycles through 0.5, 0.65 and 0.8 with (x+y)%3.
  // Alpha runs from 1 at the left edge to just above 0.1 at the right.
  auto t = testing::NewTexture(format, w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      t->Write(x, y,
               {0.1f + 0.8f * x / w, 0.9f - 0.7f * y / h, 0.5f + 0.3f * ((x + y) % 3) / 2.0f,
                1.0f - 0.9f * x / w});
  return t;
}

// The axis and degrees become the layer's orientation. The four shape numbers are copied as they
// stand, and their meaning follows kind.
struct Shape {
  const char* name;
  std::uint32_t kind;
  float axis[3], degrees;
  float position[3];
  float shape[4];
  bool drawn;  // some pixel of the left eye must change
};

// Rows with drawn false must leave every left-eye pixel unchanged; every other row must change
// more than 20 of them.
const Shape kShapes[] = {
    {"quad facing the eye", TAV_CONV_LAYER_QUAD, {0, 1, 0}, 0, {0.1f, 0.05f, -1.0f}, {0.8f, 0.4f}, true},
    {"quad tilted about two axes", TAV_CONV_LAYER_QUAD, {1, 0.7f, 0}, 28, {-0.2f, 0.1f, -1.5f}, {1.2f, 0.6f}, true},
    {"quad partly off-screen", TAV_CONV_LAYER_QUAD, {0, 0, 1}, 10, {0.85f, -0.8f, -1.0f}, {0.8f, 0.6f}, true},
    {"quad behind the eye", TAV_CONV_LAYER_QUAD, {0, 1, 0}, 0, {0, 0, 1.0f}, {0.8f, 0.4f}, false},
    {"quad seen from behind", TAV_CONV_LAYER_QUAD, {0, 1, 0}, 180, {0, 0, -1.0f}, {0.8f, 0.4f}, true},
    {"quad across the eye's plane", TAV_CONV_LAYER_QUAD, {0, 1, 0}, 75, {0.3f, 0, -0.2f}, {2.0f, 0.5f}, true},
    {"quad edge-on", TAV_CONV_LAYER_QUAD, {0, 1, 0}, 90, {0, 0, -1.0f}, {0.8f, 0.4f}, false},
    {"cylinder around the eye", TAV_CONV_LAYER_CYLINDER, {0, 1, 0}, 10, {0, 0.05f, 0}, {1.0f, 1.2f, 2.5f}, true},
    {"cylinder seen from outside", TAV_CONV_LAYER_CYLINDER, {1, 0, 0}, 15, {0, 0, -3.0f}, {1.0f, 2.0f, 3.0f}, true},
    {"cylinder at infinity", TAV_CONV_LAYER_CYLINDER, {0, 1, 0}, -5, {0, 0, 0}, {0.0f, 1.0f, 2.0f}, true},
    {"cylinder behind the eye", TAV_CONV_LAYER_CYLINDER, {0, 1, 0}, 180, {0, 0, 0.5f}, {0.3f, 0.5f, 1.0f}, false},
    {"projection turned and narrower", TAV_CONV_LAYER_PROJECTION, {0, 1, 0}, 8, {0, 0, 0}, {-0.6f, 0.5f, 0.55f, -0.4f}, true},
};

struct Blend {
  const char* name;
  std::uint32_t flags;
};

// The last row sets the unpremultiplied flag without TAV_CONV_BLEND_SOURCE_ALPHA and is expected
// to blend like the opaque row.
const Blend kBlends[] = {{"opaque", 0},
                         {"premultiplied alpha", TAV_CONV_BLEND_SOURCE_ALPHA},
                         {"unpremultiplied alpha", TAV_CONV_BLEND_SOURCE_ALPHA | TAV_CONV_UNPREMULTIPLIED_ALPHA},
                         {"unpremultiplied without source alpha (opaque)", TAV_CONV_UNPREMULTIPLIED_ALPHA}};

// The two fields are eye, the format of the eye pictures, and layer, the format of the layer
// image.
struct Formats {
  PixelFormat eye, layer;
};

// Every pairing of sRGB and unorm codes, each loop has its own copy.
const Formats kFormats[] = {{PixelFormat::BGRA8Unorm_sRGB, PixelFormat::RGBA8Unorm_sRGB},
                            {PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm},
                            {PixelFormat::RGBA8Unorm, PixelFormat::RGBA8Unorm_sRGB},
                            {PixelFormat::BGRA8Unorm_sRGB, PixelFormat::BGRA8Unorm}};

// Builds the same shape for either eye. The sub-rectangle starts at (3,2) and leaves 2 columns on
// the right and 1 row at the bottom, so a 24x14 image gives a 19x11 rectangle.
TavConvLayer MakeLayer(const Shape& shape, std::uint32_t flags, int eye, Texture* image) {
  TavConvLayer layer{};
  layer.texture = image;
  // A sub-image away from the image's edges.
  layer.rect_x = 3, layer.rect_y = 2;
  layer.rect_width = static_cast<std::int32_t>(image->Width()) - 5;
  layer.rect_height = static_cast<std::int32_t>(image->Height()) - 3;
  layer.eye = static_cast<std::uint32_t>(eye);
  layer.kind = shape.kind;
  layer.flags = flags;
  Quaternion(shape.axis[0], shape.axis[1], shape.axis[2], shape.degrees, layer.orientation);
  // The right eye sits 64 mm to the right: the layer is further left for it.
  for (int i = 0; i < 3; ++i) layer.position[i] = shape.position[i];
  // Projection layers keep their position for both eyes; only the other kinds are shifted.
  if (shape.kind != TAV_CONV_LAYER_PROJECTION) layer.position[0] -= 0.064f * eye;
  for (int i = 0; i < 4; ++i) layer.shape[i] = shape.shape[i], layer.eye_fov[i] = kEyeFov[eye][i];
  return layer;
}

// Copies the whole slice byte for byte, so the copy has the same format, size and texels.
Ref<Texture> CopyOf(const Texture& t) {
  auto copy = testing::NewTexture(t.Format(), t.Width(), t.Height());
  std::memcpy(copy->Data(), t.Data(), t.BytesPerSlice());
  return copy;
}

// Largest channel difference between two texels.
int TexelDifference(const Texture& a, const Texture& b, std::uint32_t x, std::uint32_t y) {
  // Reads 4 bytes per texel, which fits every format the tests use, all of them four 8-bit
  // channels.
  const std::uint8_t* p = a.Row(y) + 4 * x;
  const std::uint8_t* q = b.Row(y) + 4 * x;
  int worst = 0;
  for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{p[c]} - int{q[c]}));
  return worst;
}

struct Outcome {
  int worst = 0;          // largest difference from the reference inside the pictures
  int changed = 0;        // left eye pixels the layer changed
  int outside = 0;        // texels outside both pictures that changed
};

Outcome RunCase(const std::vector<TavConvLayer>& layers, Texture& eyes, const Texture& original) {
  Outcome outcome;
  // The reference draws into its own copy of the untouched texture and marks pixels in skip, one
  // zeroed byte per pixel for each eye. Marked pixels are left out of the comparison.
  auto expected = CopyOf(original);
  std::vector<std::uint8_t> skip[2] = {std::vector<std::uint8_t>(kWidth * kHeight),
                                       std::vector<std::uint8_t>(kWidth * kHeight)};
  for (const TavConvLayer& layer : layers)
    testing::ReferenceComposite(layer, *expected, kOffsets[layer.eye], kWidth, kHeight, skip[layer.eye].data());
  PixelBufferHolder pb(2 * kWidth, kHeight);
  // TAV_CONV_EYES_WRITABLE lets the call draw into eyes, which is what gets compared with the
  // reference afterwards.
  EXPECT_EQ(tav_conv_rect_layers(pb.buffer, &eyes, kOffsets[0], &eyes, kOffsets[1], layers.data(),
                                 static_cast<std::uint32_t>(layers.size()), TAV_CONV_EYES_WRITABLE),
            0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kTextureWidth; ++x) {
      // Columns from 52 count as the right eye, so margin columns 46..51 are tested against the
      // right picture and fail the inside check because they are below 52.
      const int eye = x >= kOffsets[1] ? 1 : 0;
      const bool inside = x >= kOffsets[eye] && x < kOffsets[eye] + kWidth;
      if (!inside) {
        outcome.outside += TexelDifference(eyes, original, x, y) != 0;
        continue;
      }
      // The skip index is relative to the eye picture, so column 52 of the texture is column 0 of
      // the right eye.
      if (skip[eye][y * kWidth + x - kOffsets[eye]]) continue;
      outcome.worst = std::max(outcome.worst, TexelDifference(eyes, *expected, x, y));
      // Only the left eye is counted, which is the eye that Shape::drawn describes.
      if (eye == 0) outcome.changed += TexelDifference(eyes, original, x, y) != 0;
    }
  }
  return outcome;
}

TEST(LayerCompositing, MatchesTheReferenceForEveryShapeBlendAndFormat) {
  for (const Formats& formats : kFormats) {
    // One layer image serves every shape and blend for this format pair.
    auto image = LayerImage(formats.layer, 24, 14);
    for (const Shape& shape : kShapes) {
      for (const Blend& blend : kBlends) {
        const std::string name = std::string(shape.name) + ", " + blend.name + ", " +
                                 qv::gpu::PixelFormatName(formats.eye) + " under " +
                                 qv::gpu::PixelFormatName(formats.layer);
        auto original = testing::RandomTexture(formats.eye, kTextureWidth, kHeight, 7);
        auto eyes = CopyOf(*original);
        // The same shape is used for both eyes, and MakeLayer shifts the right eye's copy by 64
        // mm.
        const std::vector<TavConvLayer> layers = {MakeLayer(shape, blend.flags, 0, image.get()),
                                                  MakeLayer(shape, blend.flags, 1, image.get())};
        const Outcome outcome = RunCase(layers, *eyes, *original);
        // Allows one code of rounding per channel against the reference.
        EXPECT_LE(outcome.worst, 1) << name;
        // Any change in the margins means a layer was drawn outside its eye's picture.
        EXPECT_EQ(outcome.outside, 0) << name << ": texels outside the eye pictures changed";
        if (shape.drawn) {
          EXPECT_GT(outcome.changed, 20) << name << ": the layer should show";
        } else {
          EXPECT_EQ(outcome.changed, 0) << name << ": the layer should not show";
        }
      }
    }
  }
}

TEST(LayerCompositing, LayersAreDrawnInOrderAndOnlyForTheirEye) {
  auto first = LayerImage(PixelFormat::RGBA8Unorm_sRGB, 16, 8);
  auto second = testing::SolidTexture(PixelFormat::RGBA8Unorm_sRGB, 8, 8, 0.2f, 0.9f, 0.1f);
  auto original = testing::RandomTexture(PixelFormat::RGBA8Unorm_sRGB, kTextureWidth, kHeight, 3);
  auto eyes = CopyOf(*original);
  const Shape& facing = kShapes[0];
  Shape smaller = facing;
  smaller.shape[0] = 0.3f, smaller.shape[1] = 0.3f;
  // The second layer is opaque and comes after the first in the same eye, so where they overlap
  // only its green should remain. The third layer goes only to the right eye and must leave the
  // left untouched.
  const std::vector<TavConvLayer> layers = {MakeLayer(facing, TAV_CONV_BLEND_SOURCE_ALPHA, 0, first.get()),
                                            MakeLayer(smaller, 0, 0, second.get()),
                                            MakeLayer(facing, 0, 1, second.get())};
  const Outcome outcome = RunCase(layers, *eyes, *original);
  EXPECT_LE(outcome.worst, 1);
  // The opaque green square lies on top at the quads' centre (tangents 0.1, 0.05) in the left eye.
  const glm::vec4 centre = eyes->Read(kOffsets[0] + 23, 14);
  EXPECT_NEAR(centre.y, 0.9f, 0.01f);
}

TEST(LayerCompositing, EyesNotWritableAreLeftAloneAndGiveTheSamePicture) {
  auto image = LayerImage(PixelFormat::RGBA8Unorm_sRGB, 24, 14);
  auto original = testing::RandomTexture(PixelFormat::BGRA8Unorm_sRGB, kTextureWidth, kHeight, 11);
  const std::vector<TavConvLayer> layers = {MakeLayer(kShapes[1], TAV_CONV_BLEND_SOURCE_ALPHA, 0, image.get()),
                                            MakeLayer(kShapes[1], TAV_CONV_BLEND_SOURCE_ALPHA, 1, image.get())};
  auto written = CopyOf(*original);
  // The same layers are run twice, once with TAV_CONV_EYES_WRITABLE and once without. Each run
  // gets its own copy of the eyes and its own output buffer.
  PixelBufferHolder in_place(2 * kWidth, kHeight), copied(2 * kWidth, kHeight);
  ASSERT_EQ(tav_conv_rect_layers(in_place.buffer, written.get(), kOffsets[0], written.get(), kOffsets[1],
                                 layers.data(), 2, TAV_CONV_EYES_WRITABLE),
            0);
  auto kept = CopyOf(*original);
  ASSERT_EQ(tav_conv_rect_layers(copied.buffer, kept.get(), kOffsets[0], kept.get(), kOffsets[1], layers.data(), 2, 0),
            0);
  // Without the flag the eye texture must stay byte-identical to the original, while the writable
  // run must change it.
  EXPECT_EQ(std::memcmp(kept->Data(), original->Data(), original->BytesPerSlice()), 0);
  EXPECT_NE(std::memcmp(written->Data(), original->Data(), original->BytesPerSlice()), 0);
  // Both runs must produce the same output in each plane, row by row.
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < in_place.buffer->PlaneHeight(plane); ++y)
      ASSERT_EQ(std::memcmp(in_place.buffer->PlaneRow(plane, y), copied.buffer->PlaneRow(plane, y),
                            in_place.buffer->BytesPerRow(plane)),
                0)
          << "plane " << plane << " row " << y;
}

TEST(LayerCompositing, OnePictureForBothEyesGetsTheFirstEyesLayersOnce) {
  auto image = LayerImage(PixelFormat::RGBA8Unorm_sRGB, 24, 14);
  auto original = testing::RandomTexture(PixelFormat::RGBA8Unorm_sRGB, kWidth, kHeight, 5);
  auto mono = CopyOf(*original);
  const TavConvLayer left = MakeLayer(kShapes[0], TAV_CONV_BLEND_SOURCE_ALPHA, 0, image.get());
  // The right-eye layer is opaque and partly off-screen. With one picture for both eyes, it must
  // not appear on top of the left eye's layer.
  const TavConvLayer layers[2] = {left, MakeLayer(kShapes[2], 0, 1, image.get())};
  PixelBufferHolder pb(2 * kWidth, kHeight);
  // The single 40-wide texture is passed as both eyes at offset 0.
  ASSERT_EQ(tav_conv_rect_layers(pb.buffer, mono.get(), 0, mono.get(), 0, layers, 2, TAV_CONV_EYES_WRITABLE), 0);
  auto expected = CopyOf(*original);
  std::vector<std::uint8_t> skip(kWidth * kHeight);
  // The expected picture applies only the left-eye layer, once.
  testing::ReferenceComposite(left, *expected, 0, kWidth, kHeight, skip.data());
  int worst = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      if (!skip[y * kWidth + x]) worst = std::max(worst, TexelDifference(*mono, *expected, x, y));
  EXPECT_LE(worst, 1) << "blended once, with the left eye's layer only";
}

TEST(LayerCompositing, BoundsHoldEveryCoveredPixel) {
  auto image = LayerImage(PixelFormat::RGBA8Unorm_sRGB, 24, 14);
  for (const Shape& shape : kShapes) {
    for (int eye = 0; eye < 2; ++eye) {
      const TavConvLayer layer = MakeLayer(shape, 0, eye, image.get());
      const LayerView view = MakeLayerView(layer, kWidth, kHeight);
      // Every pixel that MapRow reports covered must fall in the box, with x0 and y0 inclusive and
      // x1 and y1 exclusive.
      const PixelBox box = LayerBounds(layer, view, kWidth, kHeight);
      float s[kWidth], t[kWidth];
      std::uint8_t covered[kWidth];
      for (std::uint32_t y = 0; y < kHeight; ++y) {
        // Fills s, t and covered for columns 0..kWidth of row y.
        MapRow(view, static_cast<int>(y), 0, kWidth, s, t, covered);
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          if (!covered[x]) continue;
          const bool inside = static_cast<int>(x) >= box.x0 && static_cast<int>(x) < box.x1 &&
                              static_cast<int>(y) >= box.y0 && static_cast<int>(y) < box.y1;
          ASSERT_TRUE(inside) << shape.name << " eye " << eye << " pixel " << x << "," << y;
          // A covered pixel's s must lie in [0, rect_width).
          ASSERT_GE(s[x], 0.0f);
          ASSERT_LT(s[x], static_cast<float>(layer.rect_width));
        }
      }
    }
  }
}

TEST(LayerCompositing, BadLayerArgumentsAreRefused) {
  PixelBufferHolder pb(2 * kWidth, kHeight);
  auto eyes = testing::NewTexture(PixelFormat::RGBA8Unorm, kTextureWidth, kHeight);
  TavConvLayer layer{};
  // A null layer array with a count of 1 is refused with -1.
  EXPECT_EQ(tav_conv_rect_layers(pb.buffer, eyes.get(), 0, eyes.get(), 0, nullptr, 1, 0), -1);
  // A zeroed layer has no texture and is refused with -1.
  EXPECT_EQ(tav_conv_rect_layers(pb.buffer, eyes.get(), 0, eyes.get(), 0, &layer, 1, 0), -1) << "no texture";
  // Numbers that describe no layer are drawn as nothing.
  auto image = LayerImage(PixelFormat::RGBA8Unorm, 8, 8);
  auto before = CopyOf(*eyes);
  layer = MakeLayer(kShapes[0], 0, 0, image.get());
  // A NaN in the orientation and a 100-wide rectangle on an 8-wide image are both accepted with 0.
  // The byte comparison below shows that neither changes the eyes.
  layer.orientation[0] = NAN;
  TavConvLayer too_big = MakeLayer(kShapes[0], 0, 0, image.get());
  too_big.rect_width = 100;
  const TavConvLayer bad[2] = {layer, too_big};
  EXPECT_EQ(tav_conv_rect_layers(pb.buffer, eyes.get(), 0, eyes.get(), 0, bad, 2, TAV_CONV_EYES_WRITABLE), 0);
  EXPECT_EQ(std::memcmp(eyes->Data(), before->Data(), before->BytesPerSlice()), 0);
}

}  // namespace
}  // namespace qv::media
