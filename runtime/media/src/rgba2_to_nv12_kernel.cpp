// Per pixel, the kernel reads the eye image at the (optionally foveated)
// source position with bilinear filtering, applies gain and gamma, and
// writes the luma code; per 2 x 2 block it writes Cb and Cr of the block's
// mean colour.
//
// The source position of a pixel depends on its column alone horizontally
// and on its row alone vertically, so the setup step computes the filter
// taps once per column and per row instead of per pixel. With foveation off
// every tap lands on a texel centre; each output pixel is then one texel,
// and gain and gamma become a 256-entry table per eye. Every path produces
// exactly what Texture::Sample followed by the per-pixel steps produces.
#include "rgba2_to_nv12_kernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "conversion_math.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/sampler.h"
#include "qv/gpu/texture.h"

namespace qv::media {

namespace {

using qv::gpu::BilinearLerp;
using qv::gpu::BilinearTapInfo;
using qv::gpu::PixelFormat;
using qv::gpu::Texture;

struct EyeSource {
  const Texture* texture = nullptr;
  bool bytes8 = false;  // 8-bit RGBA or BGRA: read texels through tables
  int r = 0, g = 1, b = 2;  // byte of each channel in a texel
  const float* decode = nullptr;
  std::array<float, 256> toned{};  // decode, then gain and gamma (for centred taps)
  std::vector<BilinearTapInfo> rows;  // per luma row
};

struct DispatchTables {
  std::uint32_t chroma_width = 0, chroma_height = 0;
  Texture* luma = nullptr;
  Texture* chroma = nullptr;
  EyeSource eyes[2];
  std::vector<std::uint8_t> column_eye;        // per luma column
  std::vector<BilinearTapInfo> columns;        // per luma column
  bool centred = false;  // every tap on a texel centre (weights all zero)
  ToneStep tone;
};

bool ReadsAsBytes(PixelFormat f, EyeSource& eye) {
  switch (f) {
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB: eye.r = 0, eye.g = 1, eye.b = 2; break;
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB: eye.r = 2, eye.g = 1, eye.b = 0; break;
    default: return false;
  }
  eye.decode = qv::gpu::Unorm8DecodeTable(qv::gpu::IsSRGB(f));
  return true;
}

template <typename T, std::size_t N>
std::array<T, N> BufferValues(const qv::gpu::KernelArguments& args, std::size_t index) {
  std::array<T, N> values{};
  if (args.buffers[index] && args.buffer_lengths[index] >= sizeof(values))
    std::memcpy(values.data(), args.buffers[index], sizeof(values));
  return values;
}

std::shared_ptr<const void> Setup(const qv::gpu::KernelArguments& args, const qv::gpu::DispatchGrid&) {
  auto t = std::make_shared<DispatchTables>();
  const Texture* sources[2] = {args.textures[0], args.textures[1]};
  t->luma = args.textures[2];
  t->chroma = args.textures[3];
  if (!sources[0] || !sources[1] || !t->luma || !t->chroma) throw std::runtime_error("textures not bound");
  if (t->luma->Format() != PixelFormat::R16Unorm || t->chroma->Format() != PixelFormat::RG16Unorm)
    throw std::runtime_error("destination planes must be R16Unorm and RG16Unorm");
  t->chroma_width = t->chroma->Width();
  t->chroma_height = t->chroma->Height();
  if (t->luma->Width() < 2 * t->chroma_width || t->luma->Height() < 2 * t->chroma_height)
    throw std::runtime_error("luma plane smaller than twice the chroma plane");

  const auto offsets = BufferValues<std::uint32_t, 2>(args, 0);
  const float gamma_inv = BufferValues<float, 1>(args, 1)[0];
  const float k = BufferValues<float, 2>(args, 2)[0];
  const auto tan_h = BufferValues<float, 4>(args, 3);
  const auto tan_v = BufferValues<float, 4>(args, 4);
  t->tone = ToneStep{BufferValues<float, 1>(args, 5)[0], gamma_inv};

  const std::uint32_t W = t->chroma_width;
  const std::uint32_t H = 2 * t->chroma_height;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  bool centred = true;
  for (int e = 0; e < 2; ++e) {
    EyeSource& eye = t->eyes[e];
    eye.texture = sources[e];
    eye.bytes8 = ReadsAsBytes(eye.texture->Format(), eye);
    if (eye.bytes8)
      for (int c = 0; c < 256; ++c) eye.toned[c] = t->tone.Apply(eye.decode[c]);
    eye.rows.resize(H);
    for (std::uint32_t y = 0; y < H; ++y) {
      float v = (static_cast<float>(y) + 0.5f) / fh;
      v = pax_fovsrc(v, tan_v[2 * e], tan_v[2 * e + 1], k);
      eye.rows[y] = qv::gpu::BilinearTap(v * fh, eye.texture->Height());
      centred = centred && eye.rows[y].w == 0.0f;
    }
  }
  t->columns.resize(2 * W);
  t->column_eye.resize(2 * W);
  for (std::uint32_t x = 0; x < 2 * W; ++x) {
    const int e = x >= W ? 1 : 0;
    const std::uint32_t ex = e ? x - W : x;
    float u = (static_cast<float>(ex) + 0.5f) / fw;
    u = pax_fovsrc(u, tan_h[2 * e], tan_h[2 * e + 1], k);
    t->column_eye[x] = static_cast<std::uint8_t>(e);
    t->columns[x] = qv::gpu::BilinearTap(static_cast<float>(offsets[e]) + u * fw, t->eyes[e].texture->Width());
    centred = centred && t->columns[x].w == 0.0f;
  }
  t->centred = centred && t->eyes[0].bytes8 && t->eyes[1].bytes8;
  return t;
}

constexpr int kChunk = 64;  // luma columns converted per step

struct RowColours {
  alignas(64) float r[kChunk];
  alignas(64) float g[kChunk];
  alignas(64) float b[kChunk];
};

// Texels on centres: one table read per channel.
void FetchCentred(const DispatchTables& t, std::uint32_t y, std::uint32_t x0, int n, RowColours& out) {
  const std::uint8_t* rows[2] = {t.eyes[0].texture->Row(t.eyes[0].rows[y].i0),
                                 t.eyes[1].texture->Row(t.eyes[1].rows[y].i0)};
  for (int i = 0; i < n; ++i) {
    const int e = t.column_eye[x0 + i];
    const EyeSource& eye = t.eyes[e];
    const std::uint8_t* p = rows[e] + 4 * t.columns[x0 + i].i0;
    out.r[i] = eye.toned[p[eye.r]];
    out.g[i] = eye.toned[p[eye.g]];
    out.b[i] = eye.toned[p[eye.b]];
  }
}

// Bilinear blend of four 8-bit texels, as Texture::Sample computes it.
void FetchFiltered(const DispatchTables& t, std::uint32_t y, std::uint32_t x0, int n, RowColours& out) {
  for (int i = 0; i < n; ++i) {
    const int e = t.column_eye[x0 + i];
    const EyeSource& eye = t.eyes[e];
    const BilinearTapInfo& cx = t.columns[x0 + i];
    const BilinearTapInfo& cy = eye.rows[y];
    if (!eye.bytes8) {
      const Texture& tex = *eye.texture;
      const auto t00 = tex.Read(cx.i0, cy.i0), t10 = tex.Read(cx.i1, cy.i0);
      const auto t01 = tex.Read(cx.i0, cy.i1), t11 = tex.Read(cx.i1, cy.i1);
      float* dst[3] = {&out.r[i], &out.g[i], &out.b[i]};
      for (int c = 0; c < 3; ++c)
        *dst[c] = BilinearLerp(BilinearLerp(t00[c], t10[c], cx.w), BilinearLerp(t01[c], t11[c], cx.w), cy.w);
      continue;
    }
    const std::uint8_t* top = eye.texture->Row(cy.i0);
    const std::uint8_t* bottom = eye.texture->Row(cy.i1);
    const std::uint8_t* p00 = top + 4 * cx.i0;
    const std::uint8_t* p10 = top + 4 * cx.i1;
    const std::uint8_t* p01 = bottom + 4 * cx.i0;
    const std::uint8_t* p11 = bottom + 4 * cx.i1;
    const float* d = eye.decode;
    const auto blend = [&](int c) {
      return BilinearLerp(BilinearLerp(d[p00[c]], d[p10[c]], cx.w), BilinearLerp(d[p01[c]], d[p11[c]], cx.w), cy.w);
    };
    out.r[i] = blend(eye.r);
    out.g[i] = blend(eye.g);
    out.b[i] = blend(eye.b);
  }
  const ToneStep tone = t.tone;
  if (tone.apply_gain()) {
    for (int i = 0; i < n; ++i) {
      out.r[i] *= tone.gain;
      out.g[i] *= tone.gain;
      out.b[i] *= tone.gain;
    }
  }
  if (tone.apply_gamma()) {
    const float g = tone.gamma_inv;
    for (int i = 0; i < n; ++i) {
      out.r[i] = qv::gpu::ShaderPow(out.r[i] > 0.0f ? out.r[i] : 0.0f, g);
      out.g[i] = qv::gpu::ShaderPow(out.g[i] > 0.0f ? out.g[i] : 0.0f, g);
      out.b[i] = qv::gpu::ShaderPow(out.b[i] > 0.0f ? out.b[i] : 0.0f, g);
    }
  }
}

void WriteLuma(const RowColours& c, int n, std::uint16_t* out) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<std::uint16_t>(LumaCode(pax_y(c.r[i], c.g[i], c.b[i])) << 6);
}

// Mean of each 2 x 2 block, summed top left, top right, bottom left, bottom right.
void WriteChroma(const RowColours& top, const RowColours& bottom, int pairs, std::uint16_t* out) {
  for (int i = 0; i < pairs; ++i) {
    const int l = 2 * i, r = 2 * i + 1;
    const float ar = (((top.r[l] + top.r[r]) + bottom.r[l]) + bottom.r[r]) * 0.25f;
    const float ag = (((top.g[l] + top.g[r]) + bottom.g[l]) + bottom.g[r]) * 0.25f;
    const float ab = (((top.b[l] + top.b[r]) + bottom.b[l]) + bottom.b[r]) * 0.25f;
    out[2 * i] = static_cast<std::uint16_t>(CbCode(ar, ag, ab) << 6);
    out[2 * i + 1] = static_cast<std::uint16_t>(CrCode(ar, ag, ab) << 6);
  }
}

void RunGroup(const qv::gpu::KernelArguments&, const qv::gpu::DispatchGrid& grid, const void* state,
              qv::gpu::Size3 group) {
  const auto& t = *static_cast<const DispatchTables*>(state);
  const qv::gpu::Size3 first = qv::gpu::FirstThreadOfGroup(grid, group);
  const std::uint32_t cx_end = std::min(first.width + grid.threads_per_threadgroup.width, t.chroma_width);
  const std::uint32_t cy_end = std::min(first.height + grid.threads_per_threadgroup.height, t.chroma_height);
  RowColours top, bottom;
  for (std::uint32_t cy = first.height; cy < cy_end; ++cy) {
    for (std::uint32_t cx = first.width; cx < cx_end; cx += kChunk / 2) {
      const int pairs = static_cast<int>(std::min<std::uint32_t>(kChunk / 2, cx_end - cx));
      const std::uint32_t x0 = 2 * cx;
      const int n = 2 * pairs;
      if (t.centred) {
        FetchCentred(t, 2 * cy, x0, n, top);
        FetchCentred(t, 2 * cy + 1, x0, n, bottom);
      } else {
        FetchFiltered(t, 2 * cy, x0, n, top);
        FetchFiltered(t, 2 * cy + 1, x0, n, bottom);
      }
      WriteLuma(top, n, reinterpret_cast<std::uint16_t*>(t.luma->Row(2 * cy)) + x0);
      WriteLuma(bottom, n, reinterpret_cast<std::uint16_t*>(t.luma->Row(2 * cy + 1)) + x0);
      WriteChroma(top, bottom, pairs, reinterpret_cast<std::uint16_t*>(t.chroma->Row(cy)) + 2 * cx);
    }
  }
}

}  // namespace

void RegisterRgba2ToNv12Kernel() {
  static const bool registered = qv::gpu::RegisterKernel(kRgba2ToNv12KernelName, {RunGroup, Setup});
  (void)registered;
}

}  // namespace qv::media
