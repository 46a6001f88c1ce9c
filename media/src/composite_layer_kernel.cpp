// Each run of a row of the box is mapped into the layer first, then every
// pixel of it reads its four texels from the sub-image decoded into linear
// light (see layer_decode_kernel.h), filters them, blends over the eye's
// texel and keeps the result where the layer covers it. Both loops are
// written for the compiler's vectoriser (one copy per x86-64 level, see
// avx512_support.h); they take the taps Texture::Sample takes and round as
// a texture write rounds, and differ from the exact result only by the
// 16-bit decoding and float rounding, far less than a code's step.
#include "composite_layer_kernel.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "avx512_support.h"
#include "layer_blend.h"
#include "layer_decode_kernel.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/pixel_format.h"
#include "qv/gpu/texture.h"

namespace qv::media {

namespace {

using qv::gpu::Texture;

// An 8-bit RGBA or BGRA texture and where each channel sits in a texel.
struct Texels8 {
  Texture* texture = nullptr;
  int shift[3] = {};  // bits of r, g, b in a texel's word
  const float* decode = nullptr;
  bool srgb = false;

  bool Bind(Texture* t) {
    if (t == nullptr || !ChannelShifts(t->Format(), shift)) return false;
    texture = t;
    srgb = qv::gpu::IsSRGB(t->Format());
    decode = qv::gpu::Unorm8DecodeTable(srgb);
    return true;
  }
};

// What the vector loop reads, as plain numbers and pointers.
struct RunTables {
  const std::uint64_t* linear = nullptr;  // the decoded sub-image (see LinearTexelBytes)
  std::int32_t rect_width = 0, rect_height = 0;
  int target_shift[3] = {0, 8, 16};
  const float* target_decode = nullptr;
  const std::uint64_t* encode_steps = nullptr;
  std::uint32_t flags = 0;
};

using BlendRunFunction = void (*)(const RunTables&, const float*, const float*, const std::uint8_t*, int,
                                  std::uint32_t*);
// BlendRun for sRGB or unorm codes in the eye, for an opaque layer or not.
BlendRunFunction BlendRunFor(bool srgb_target, bool opaque);

struct CompositeState {
  CompositeParams params;
  Texels8 target, source;
  RunTables run;
  BlendRunFunction blend = nullptr;
  int x0 = 0, x1 = 0;  // the box's columns that exist in the eye texture
  int row_columns = 0;  // the eye texture's columns from the picture's first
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
  if (args.buffers[1] == nullptr ||
      args.buffer_lengths[1] < LinearTexelBytes(layer.rect_width, layer.rect_height) ||
      reinterpret_cast<std::uintptr_t>(args.buffers[1]) % 8 != 0)
    return state;
  const std::int64_t columns = static_cast<std::int64_t>(state->target.texture->Width()) - params->target_x;
  state->x0 = std::max(params->box.x0, 0);
  state->x1 = static_cast<int>(std::min<std::int64_t>({params->box.x1, columns, params->width}));
  state->row_columns = static_cast<int>(std::max<std::int64_t>(columns, 0));
  RunTables& run = state->run;
  run.linear = static_cast<const std::uint64_t*>(args.buffers[1]);
  run.rect_width = layer.rect_width;
  run.rect_height = layer.rect_height;
  for (int c = 0; c < 3; ++c) run.target_shift[c] = state->target.shift[c];
  run.target_decode = state->target.decode;
  run.encode_steps = Unorm8Encoder::Of(state->target.srgb).Steps();
  run.flags = layer.flags;
  state->blend = BlendRunFor(state->target.srgb, !(layer.flags & TAV_CONV_BLEND_SOURCE_ALPHA));
  // Texels are written as 32-bit words.
  const bool aligned = state->target.texture->BytesPerRow() % 4 == 0 &&
                       reinterpret_cast<std::uintptr_t>(state->target.texture->Data()) % 4 == 0;
  state->usable = state->params.view.usable && state->x0 < state->x1 && aligned;
  return state;
}

constexpr int kRun = 256;  // pixels mapped per step
constexpr int kRunQuantum = 16;  // pixels of the widest vector

// The filter taps along one axis at c, as qv::gpu::BilinearTap gives them
// for c within the sub-image.
__attribute__((always_inline)) inline void Tap(float c, std::int32_t size, std::int32_t* i0, std::int32_t* i1, float* w) {
  const float p = std::min(std::max(c - 0.5f, -2.0f), static_cast<float>(size + 1));
  // p >= -2: the shift keeps the truncation a floor.
  const std::int32_t fixed = static_cast<std::int32_t>(p * 256.0f + 0.5f + 1024.0f) - 1024;
  const std::int32_t whole = fixed >> 8;
  *w = static_cast<float>(fixed & 255) / 256.0f;
  *i0 = std::min(std::max(whole, 0), size - 1);
  *i1 = std::min(std::max(whole + 1, 0), size - 1);
}

// The value of a code: through the sRGB table, or code / 255 (computed,
// which spares the vector loop a gather; as a product, within a unit in the
// last place of the quotient, as divisions cost several times as much).
template <bool kSrgb>
__attribute__((always_inline)) inline float Decode(const float* table, std::uint32_t code) {
  if constexpr (kSrgb) return table[code];
  return static_cast<float>(static_cast<std::int32_t>(code)) * (1.0f / 255.0f);
}

// The four taps' weights, scaled from 16-bit values to [0, 1]: shared by
// the four channels, they spare each channel two of its three lerps.
struct TapWeights {
  float w00, w10, w01, w11;
};

__attribute__((always_inline)) inline TapWeights WeightsOf(float wx, float wy) {
  constexpr float kUnit = 1.0f / 65535.0f;
  const float left = 1.0f - wx, top = 1.0f - wy;  // exact: the weights are multiples of 1/256
  return {left * top * kUnit, wx * top * kUnit, left * wy * kUnit, wx * wy * kUnit};
}

// One 16-bit channel of the four taps, filtered.
template <int kShift>
__attribute__((always_inline)) inline float Filter(std::uint64_t a00, std::uint64_t a10, std::uint64_t a01,
                                                   std::uint64_t a11, const TapWeights& w) {
  const auto value = [](std::uint64_t v) {
    return static_cast<float>(static_cast<std::int32_t>((v >> kShift) & 0xffffu));
  };
  return value(a00) * w.w00 + value(a10) * w.w10 + value(a01) * w.w01 + value(a11) * w.w11;
}

// The code of a linear value (see Unorm8Encoder).
template <bool kSrgb>
__attribute__((always_inline)) inline std::uint32_t Encode(const std::uint64_t* steps, float v) {
  if constexpr (!kSrgb) {
    // Rounded as a texture write rounds (lround of v * 255 within [0, 1]).
    const float clamped = std::min(std::max(v, 0.0f), 1.0f);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped * 255.0f + 0.5f));
  }
  // Out of [0, 1] the bin clamps to the first or last, whose codes are 0 and 255.
  const std::int32_t bin =
      std::min(std::max(static_cast<std::int32_t>(v * Unorm8Encoder::kBins), 0), Unorm8Encoder::kBins);
  const std::uint64_t step = steps[bin];
  const std::uint32_t code = static_cast<std::uint32_t>(step);
  const float next = std::bit_cast<float>(static_cast<std::uint32_t>(step >> 32));
  return code + (v >= next ? 1u : 0u);
}

// Pixels [0, n) of a run: row holds the eye's texels, s, t and covered the
// mapping of each. Without kBelow (an opaque layer) the eye's texels are
// not decoded: the layer's colour replaces them.
template <bool kSrgbTarget, bool kBelow>
__attribute__((always_inline)) inline void BlendRun(const RunTables& t, const float* __restrict s,
                                                    const float* __restrict tt, const std::uint8_t* __restrict covered,
                                                    int n, std::uint32_t* __restrict row) {
  // Everything the loop reads besides the pixels, in locals.
  // The flags as weights (0 or 1), which keep the loop free of branches:
  // the colour is scaled by alpha (unpremultiplied) or 1, what is below by
  // 1 - alpha (source alpha) or 0.
  const bool source_alpha = t.flags & TAV_CONV_BLEND_SOURCE_ALPHA;
  const float below_weight = source_alpha ? 1.0f : 0.0f;
  const float alpha_scale = source_alpha && (t.flags & TAV_CONV_UNPREMULTIPLIED_ALPHA) ? 1.0f : 0.0f;
  const std::uint64_t* __restrict linear = t.linear;
  const std::int32_t width = t.rect_width, height = t.rect_height, stride = width;
  const int dr = t.target_shift[0], dg = t.target_shift[1], db = t.target_shift[2];
  const float* __restrict below_decode = t.target_decode;
  const std::uint64_t* __restrict steps = t.encode_steps;
  const std::uint32_t keep = ~((0xffu << dr) | (0xffu << dg) | (0xffu << db));
  for (int i = 0; i < n; ++i) {
    std::int32_t x0, x1, y0, y1;
    float wx, wy;
    Tap(s[i], width, &x0, &x1, &wx);
    Tap(tt[i], height, &y0, &y1, &wy);
    const std::int32_t top = y0 * stride, bottom = y1 * stride;
    const std::uint64_t a00 = linear[top + x0], a10 = linear[top + x1];
    const std::uint64_t a01 = linear[bottom + x0], a11 = linear[bottom + x1];
    const TapWeights w = WeightsOf(wx, wy);
    const float r = Filter<0>(a00, a10, a01, a11, w);
    const float g = Filter<16>(a00, a10, a01, a11, w);
    const float b = Filter<32>(a00, a10, a01, a11, w);
    const std::uint32_t old = row[i];
    float out_r = r, out_g = g, out_b = b;
    if constexpr (kBelow) {
      const float a = std::min(Filter<48>(a00, a10, a01, a11, w), 1.0f);
      const float scale = alpha_scale * a + (1.0f - alpha_scale);
      const float rest = below_weight * (1.0f - a);
      out_r = r * scale + Decode<kSrgbTarget>(below_decode, (old >> dr) & 255u) * rest;
      out_g = g * scale + Decode<kSrgbTarget>(below_decode, (old >> dg) & 255u) * rest;
      out_b = b * scale + Decode<kSrgbTarget>(below_decode, (old >> db) & 255u) * rest;
    }
    const std::uint32_t packed = (old & keep) | Encode<kSrgbTarget>(steps, out_r) << dr |
                                 Encode<kSrgbTarget>(steps, out_g) << dg |
                                 Encode<kSrgbTarget>(steps, out_b) << db;
    row[i] = covered[i] ? packed : old;
  }
}

// One vectorised copy per kind of codes in the eye and whether what is
// below shows through (the clones do not reach templates).
#define QV_BLEND_RUN(name, target, below)                                                                   \
  QV_VECTOR_CLONES_WITH_V4 void name(const RunTables& t, const float* s, const float* tt,                   \
                                     const std::uint8_t* covered, int n, std::uint32_t* row) {              \
    BlendRun<target, below>(t, s, tt, covered, n, row);                                                     \
  }
QV_BLEND_RUN(BlendOverSrgb, true, true)
QV_BLEND_RUN(BlendOverUnorm, false, true)
QV_BLEND_RUN(ReplaceSrgb, true, false)
QV_BLEND_RUN(ReplaceUnorm, false, false)
#undef QV_BLEND_RUN

BlendRunFunction BlendRunFor(bool srgb_target, bool opaque) {
  if (opaque) return srgb_target ? ReplaceSrgb : ReplaceUnorm;
  return srgb_target ? BlendOverSrgb : BlendOverUnorm;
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
  for (int y = std::max(y_begin, 0); y < y_end; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(st.target.texture->Row(static_cast<std::uint32_t>(y))) + p.target_x;
    for (int x = st.x0; x < st.x1; x += kRun) {
      int n = std::min(kRun, st.x1 - x), from = x;
      // A run of whole vectors: the loop's scalar remainder costs as much
      // as the rest of the run. The extra pixels, taken past the end where
      // the row has them or else before the start, are left as they are.
      const int whole = (n + kRunQuantum - 1) / kRunQuantum * kRunQuantum;
      int keep_begin = 0, keep_end = n;
      if (whole != n && x + whole <= st.row_columns) {
        n = whole;
      } else if (whole != n && x + n - whole >= 0) {
        from = x + n - whole, keep_begin = whole - n, keep_end = whole, n = whole;
      }
      MapRow(p.view, y, from, n, s, t, covered);
      std::fill(covered, covered + keep_begin, std::uint8_t{0});
      std::fill(covered + keep_end, covered + n, std::uint8_t{0});
      // Only the part from the first covered pixel to the last is blended,
      // in whole vectors still (a quad's rows can be much shorter than its box).
      int first = 0, last = n;
      while (first < n && !covered[first]) ++first;
      if (first == n) continue;
      while (!covered[last - 1]) --last;
      first = first / kRunQuantum * kRunQuantum;
      last = std::min(n, (last + kRunQuantum - 1) / kRunQuantum * kRunQuantum);
      st.blend(st.run, s + first, t + first, covered + first, last - first, row + from + first);
    }
  }
}

}  // namespace

void RegisterCompositeLayerKernel() {
  static const bool registered = qv::gpu::RegisterKernel(kCompositeLayerKernelName, {RunGroup, Setup});
  (void)registered;
}

}  // namespace qv::media
