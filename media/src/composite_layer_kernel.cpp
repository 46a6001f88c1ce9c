// Each row of the box is mapped into the layer first (a loop the compiler
// vectorises), then every covered pixel reads its four texels, blends them
// in linear light and is blended over the eye's texel.
#include "composite_layer_kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "layer_blend.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/pixel_format.h"
#include "qv/gpu/sampler.h"
#include "qv/gpu/texture.h"

namespace qv::media {

namespace {

using qv::gpu::BilinearLerp;
using qv::gpu::PixelFormat;
using qv::gpu::Texture;

// An 8-bit RGBA or BGRA texture and where each channel sits in a texel.
struct Texels8 {
  Texture* texture = nullptr;
  int offset[3] = {0, 1, 2};  // byte of r, g, b; alpha is byte 3
  const float* decode = nullptr;
  bool srgb = false;

  bool Bind(Texture* t) {
    if (t == nullptr) return false;
    switch (t->Format()) {
      case PixelFormat::RGBA8Unorm:
      case PixelFormat::RGBA8Unorm_sRGB: offset[0] = 0, offset[2] = 2; break;
      case PixelFormat::BGRA8Unorm:
      case PixelFormat::BGRA8Unorm_sRGB: offset[0] = 2, offset[2] = 0; break;
      default: return false;
    }
    texture = t;
    srgb = qv::gpu::IsSRGB(t->Format());
    decode = qv::gpu::Unorm8DecodeTable(srgb);
    return true;
  }
  const std::uint8_t* At(std::int32_t x, std::int32_t y) const {
    return texture->Row(static_cast<std::uint32_t>(y)) + 4 * static_cast<std::size_t>(x);
  }
};

struct CompositeState {
  CompositeParams params;
  LayerView view;
  Texels8 target, source;
  const float* unorm = nullptr;
  std::unique_ptr<Unorm8Encoder> encoder;
  int x0 = 0, x1 = 0;  // the box's columns that exist in the eye texture
  bool usable = false;
};

std::shared_ptr<const void> Setup(const qv::gpu::KernelArguments& args, const qv::gpu::DispatchGrid&) {
  auto state = std::make_shared<CompositeState>();
  const auto* params = args.BufferAs<CompositeParams>(0);
  if (params == nullptr || !state->target.Bind(args.textures[0]) || !state->source.Bind(args.textures[1]))
    return state;
  state->params = *params;
  const TavConvLayer& layer = state->params.layer;
  const Texture& source = *state->source.texture;
  if (layer.rect_x < 0 || layer.rect_y < 0 || layer.rect_width <= 0 || layer.rect_height <= 0 ||
      static_cast<std::int64_t>(layer.rect_x) + layer.rect_width > source.Width() ||
      static_cast<std::int64_t>(layer.rect_y) + layer.rect_height > source.Height())
    return state;
  state->view = MakeLayerView(layer, params->width, params->height);
  const std::int64_t columns = static_cast<std::int64_t>(state->target.texture->Width()) - params->target_x;
  state->x0 = std::max(params->box.x0, 0);
  state->x1 = static_cast<int>(std::min<std::int64_t>({params->box.x1, columns, params->width}));
  state->unorm = qv::gpu::Unorm8DecodeTable(false);
  state->encoder = std::make_unique<Unorm8Encoder>(state->target.srgb);
  state->usable = state->view.usable && state->x0 < state->x1;
  return state;
}

constexpr int kRun = 256;  // pixels mapped per step

// The layer's filtered colour (linear) and alpha at s, t of its sub-image.
void SampleLayer(const CompositeState& st, float s, float t, float out[4]) {
  const TavConvLayer& layer = st.params.layer;
  const qv::gpu::BilinearTapInfo tx = qv::gpu::BilinearTap(s, static_cast<std::uint32_t>(layer.rect_width));
  const qv::gpu::BilinearTapInfo ty = qv::gpu::BilinearTap(t, static_cast<std::uint32_t>(layer.rect_height));
  const Texels8& src = st.source;
  const std::uint8_t* t00 = src.At(layer.rect_x + tx.i0, layer.rect_y + ty.i0);
  const std::uint8_t* t01 = src.At(layer.rect_x + tx.i0, layer.rect_y + ty.i1);
  const std::uint8_t* t10 = src.At(layer.rect_x + tx.i1, layer.rect_y + ty.i0);
  const std::uint8_t* t11 = src.At(layer.rect_x + tx.i1, layer.rect_y + ty.i1);
  for (int c = 0; c < 4; ++c) {
    const int at = c < 3 ? src.offset[c] : 3;
    const float* table = c < 3 ? src.decode : st.unorm;
    out[c] = BilinearLerp(BilinearLerp(table[t00[at]], table[t01[at]], ty.w),
                          BilinearLerp(table[t10[at]], table[t11[at]], ty.w), tx.w);
  }
}

void RunGroup(const qv::gpu::KernelArguments&, const qv::gpu::DispatchGrid&, const void* state_ptr,
              qv::gpu::Size3 group) {
  const auto& st = *static_cast<const CompositeState*>(state_ptr);
  if (!st.usable) return;
  const CompositeParams& p = st.params;
  const int y_begin = p.box.y0 + static_cast<int>(group.height * kCompositeGroupRows);
  const int y_end = std::min({y_begin + static_cast<int>(kCompositeGroupRows), p.box.y1,
                              static_cast<int>(std::min(p.height, st.target.texture->Height()))});
  alignas(64) float s[kRun], t[kRun];
  alignas(64) std::uint8_t covered[kRun];
  const Texels8& dst = st.target;
  for (int y = std::max(y_begin, 0); y < y_end; ++y) {
    std::uint8_t* row = dst.texture->Row(static_cast<std::uint32_t>(y)) + 4 * static_cast<std::size_t>(p.target_x);
    for (int x = st.x0; x < st.x1; x += kRun) {
      const int n = std::min(kRun, st.x1 - x);
      MapRow(st.view, y, x, n, s, t, covered);
      for (int i = 0; i < n; ++i) {
        if (!covered[i]) continue;
        float colour[4];
        SampleLayer(st, s[i], t[i], colour);
        std::uint8_t* texel = row + 4 * static_cast<std::size_t>(x + i);
        float below[3] = {dst.decode[texel[dst.offset[0]]], dst.decode[texel[dst.offset[1]]],
                          dst.decode[texel[dst.offset[2]]]};
        BlendOver(below, colour, p.layer.flags);
        for (int c = 0; c < 3; ++c) texel[dst.offset[c]] = st.encoder->Encode(below[c]);
      }
    }
  }
}

}  // namespace

void RegisterCompositeLayerKernel() {
  static const bool registered = qv::gpu::RegisterKernel(kCompositeLayerKernelName, {RunGroup, Setup});
  (void)registered;
}

}  // namespace qv::media
