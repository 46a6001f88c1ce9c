// Decoded as a texture read decodes (the format's table), then rounded to
// 16 bits: the error stays far below the step of an 8-bit code of the
// result. Alpha codes map exactly (65535 = 255 x 257).
#include "layer_decode_kernel.h"

#include <algorithm>
#include <memory>

#include "avx512_support.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/pixel_format.h"
#include "qv/gpu/texture.h"

namespace qv::media {

namespace {

using qv::gpu::PixelFormat;

// Built once per dispatch by Setup and read by every RunGroup call. usable stays false unless
// every binding check passed, and then the groups write nothing.
struct DecodeState {
  LayerDecodeParams params;
  const std::uint8_t* source = nullptr;
  std::size_t source_stride = 0;  // bytes per row
  int shift[3] = {};
  const float* decode = nullptr;
  std::uint64_t* out = nullptr;
  bool usable = false;
};

// Every failed check still returns a state, with usable false, rather than null.
std::shared_ptr<const void> Setup(const qv::gpu::KernelArguments& args, const qv::gpu::DispatchGrid&) {
  auto state = std::make_shared<DecodeState>();
  const auto* params = args.BufferAs<LayerDecodeParams>(0);
  const qv::gpu::Texture* source = args.textures[0];
  if (params == nullptr || source == nullptr) return state;
  const LayerDecodeParams& p = *params;
  if (!ChannelShifts(source->Format(), state->shift)) return state;
  // The 64-bit sums keep x + width from overflowing int. The checks also reject a too-short output
  // buffer and rows or buffers not aligned for 32-bit texel reads and 64-bit writes.
  if (p.rect_x < 0 || p.rect_y < 0 || p.rect_width <= 0 || p.rect_height <= 0 ||
      static_cast<std::int64_t>(p.rect_x) + p.rect_width > source->Width() ||
      static_cast<std::int64_t>(p.rect_y) + p.rect_height > source->Height() ||
      args.buffers[1] == nullptr ||
      args.buffer_lengths[1] < LinearTexelBytes(p.rect_width, p.rect_height) ||
      source->BytesPerRow() % 4 != 0 || reinterpret_cast<std::uintptr_t>(source->Data()) % 4 != 0 ||
      reinterpret_cast<std::uintptr_t>(args.buffers[1]) % 8 != 0)
    return state;
  state->params = p;
  state->source_stride = source->BytesPerRow();
  // Points at the rect's first texel, at 4 bytes per texel: rect_x = 3, rect_y = 2 and stride 256
  // give offset 2 * 256 + 12 = 524.
  state->source = source->Data() + p.rect_y * state->source_stride + 4 * static_cast<std::size_t>(p.rect_x);
  // The table is indexed by an 8-bit code and chosen by whether the format is sRGB.
  state->decode = qv::gpu::Unorm8DecodeTable(qv::gpu::IsSRGB(source->Format()));
  state->out = static_cast<std::uint64_t*>(args.buffers[1]);
  state->usable = true;
  return state;
}

QV_VECTOR_CLONES_WITH_V4 void DecodeRow(const std::uint32_t* __restrict texels, int n, int sr, int sg, int sb,
                                        const float* __restrict decode, std::uint64_t* __restrict out) {
  for (int i = 0; i < n; ++i) {
    const std::uint32_t w = texels[i];
    const auto word = [](float v) {
      // For non-negative v, adding 0.5 before truncation rounds to nearest: 0.5 gives 32768, and
      // 1.0 gives 65535.
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65535.0f + 0.5f));
    };
    const std::uint32_t r = word(decode[(w >> sr) & 255u]), g = word(decode[(w >> sg) & 255u]);
    // Multiplying by 257 spreads alpha over 16 bits exactly: 255 gives 65535, and 128 gives 32896.
    const std::uint32_t b = word(decode[(w >> sb) & 255u]), a = (w >> 24) * 257u;
    // Red lands in bits 0-15, green in 16-31, blue in 32-47 and alpha in 48-63.
    out[i] = static_cast<std::uint64_t>(r | g << 16) | static_cast<std::uint64_t>(b | a << 16) << 32;
  }
}

void RunGroup(const qv::gpu::KernelArguments&, const qv::gpu::DispatchGrid&, const void* state_ptr,
              qv::gpu::Size3 group) {
  const auto& st = *static_cast<const DecodeState*>(state_ptr);
  if (!st.usable) return;
  const LayerDecodeParams& p = st.params;
  // group.height is the group's row index. With rect_height 40, groups 0, 1 and 2 cover rows 0-15,
  // 16-31 and 32-39, the last clipped by y_end.
  const int y_begin = static_cast<int>(group.height * kLayerDecodeGroupRows);
  const int y_end = std::min(y_begin + static_cast<int>(kLayerDecodeGroupRows), p.rect_height);
  for (int y = y_begin; y < y_end; ++y) {
    // Source rows are source_stride bytes apart, while output rows are packed rect_width words
    // apart.
    const auto* texels = reinterpret_cast<const std::uint32_t*>(st.source + y * st.source_stride);
    DecodeRow(texels, p.rect_width, st.shift[0], st.shift[1], st.shift[2], st.decode,
              st.out + static_cast<std::size_t>(p.rect_width) * y);
  }
}

}  // namespace

bool ChannelShifts(PixelFormat format, int shift[3]) {
  switch (format) {
    case PixelFormat::RGBA8Unorm:
    // In RGBA words red is the low byte; in BGRA words red sits in bits 16-23.
    case PixelFormat::RGBA8Unorm_sRGB: shift[0] = 0, shift[1] = 8, shift[2] = 16; return true;
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB: shift[0] = 16, shift[1] = 8, shift[2] = 0; return true;
    default: return false;
  }
}

void RegisterLayerDecodeKernel() {
  // A function-local static runs RegisterKernel once, even across threads.
  static const bool registered = qv::gpu::RegisterKernel(kLayerDecodeKernelName, {RunGroup, Setup});
  (void)registered;
}

}  // namespace qv::media
