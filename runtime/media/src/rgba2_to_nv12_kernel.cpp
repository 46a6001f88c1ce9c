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
#include "texel_fetch.h"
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
  bool bytes8 = false;  // 8-bit RGBA or BGRA, read as 32-bit words
  bool srgb = false;
  int r_shift = 0, g_shift = 8, b_shift = 16;  // of each channel in a 32-bit texel
  const float* decode = nullptr;
  std::array<float, 256> toned{};  // decode, then gain and gamma (for centred taps)
  std::vector<BilinearTapInfo> rows;  // per luma row
  bool contiguous = false;  // centred column taps step by exactly one texel
};

struct DispatchTables {
  std::uint32_t chroma_width = 0, chroma_height = 0;
  Texture* luma = nullptr;
  Texture* chroma = nullptr;
  EyeSource eyes[2];
  // Horizontal taps per luma column: columns [0, W) read the left eye, [W, 2W) the right.
  std::vector<std::int32_t> column_i0, column_i1;
  std::vector<float> column_w;
  bool centred = false;  // every tap on a texel centre (weights all zero)
  ToneStep tone;
};

bool ReadsAsBytes(PixelFormat f, EyeSource& eye) {
  switch (f) {
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB: eye.r_shift = 0, eye.g_shift = 8, eye.b_shift = 16; break;
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB: eye.r_shift = 16, eye.g_shift = 8, eye.b_shift = 0; break;
    default: return false;
  }
  eye.srgb = qv::gpu::IsSRGB(f);
  eye.decode = qv::gpu::Unorm8DecodeTable(eye.srgb);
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
    eye.bytes8 = ReadsAsBytes(eye.texture->Format(), eye) && eye.texture->BytesPerRow() % 4 == 0 &&
                 reinterpret_cast<std::uintptr_t>(eye.texture->Data()) % 4 == 0;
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
  t->column_i0.resize(2 * W);
  t->column_i1.resize(2 * W);
  t->column_w.resize(2 * W);
  for (std::uint32_t x = 0; x < 2 * W; ++x) {
    const int e = x >= W ? 1 : 0;
    const std::uint32_t ex = e ? x - W : x;
    float u = (static_cast<float>(ex) + 0.5f) / fw;
    u = pax_fovsrc(u, tan_h[2 * e], tan_h[2 * e + 1], k);
    const BilinearTapInfo tap =
        qv::gpu::BilinearTap(static_cast<float>(offsets[e]) + u * fw, t->eyes[e].texture->Width());
    t->column_i0[x] = tap.i0;
    t->column_i1[x] = tap.i1;
    t->column_w[x] = tap.w;
    centred = centred && tap.w == 0.0f;
  }
  for (int e = 0; e < 2; ++e) {
    const std::uint32_t first = e ? W : 0;
    bool contiguous = true;
    for (std::uint32_t x = first + 1; x < first + W; ++x)
      contiguous = contiguous && t->column_i0[x] == t->column_i0[x - 1] + 1;
    t->eyes[e].contiguous = contiguous;
  }
  t->centred = centred;
  return t;
}

constexpr int kChunk = 64;  // luma columns converted per step

// The arithmetic loops get one copy per vector width and the best one for the
// machine is picked at load time. Contraction into fused multiply-adds is off
// for this file, so every copy computes the same bits.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define QV_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QV_VECTOR_CLONES
#endif

struct RowColours {
  alignas(64) float r[kChunk];
  alignas(64) float g[kChunk];
  alignas(64) float b[kChunk];
};

// Any other source format, through the texture's own texel reads.
void FetchFilteredGeneric(const Texture& tex, const BilinearTapInfo& cy, const std::int32_t* i0,
                          const std::int32_t* i1, const float* w, int n, float* r, float* g, float* b) {
  for (int i = 0; i < n; ++i) {
    const auto t00 = tex.Read(i0[i], cy.i0), t10 = tex.Read(i1[i], cy.i0);
    const auto t01 = tex.Read(i0[i], cy.i1), t11 = tex.Read(i1[i], cy.i1);
    float* dst[3] = {&r[i], &g[i], &b[i]};
    for (int c = 0; c < 3; ++c)
      *dst[c] = BilinearLerp(BilinearLerp(t00[c], t01[c], cy.w), BilinearLerp(t10[c], t11[c], cy.w), w[i]);
  }
}

// Gain and gamma over a row of filtered colours.
// Gain and gamma over a run of colours. The three channels go through one
// loop so that their independent pow chains overlap.
QV_VECTOR_CLONES void ToneRun(const ToneStep tone, int n, float* __restrict r, float* __restrict g,
                              float* __restrict b) {
  if (tone.apply_gain()) {
    for (int i = 0; i < n; ++i) {
      r[i] *= tone.gain;
      g[i] *= tone.gain;
      b[i] *= tone.gain;
    }
  }
  if (tone.apply_gamma()) {
    const float e = tone.gamma_inv;
    for (int i = 0; i < n; ++i) {
      r[i] = qv::gpu::ShaderPow(r[i] > 0.0f ? r[i] : 0.0f, e);
      g[i] = qv::gpu::ShaderPow(g[i] > 0.0f ? g[i] : 0.0f, e);
      b[i] = qv::gpu::ShaderPow(b[i] > 0.0f ? b[i] : 0.0f, e);
    }
  }
}

const Texel32* TexelRow(const EyeSource& eye, std::int32_t y) {
  return reinterpret_cast<const Texel32*>(eye.texture->Row(static_cast<std::uint32_t>(y)));
}

// Groups walk the picture in 32-row tiles, which hardware prefetchers do not
// follow; asking for the texels the next groups along the row will read hides
// most of the memory latency.
constexpr std::uint32_t kPrefetchColumns = 128;

void PrefetchAhead(const EyeSource& eye, const Texel32* row, const std::int32_t* column_i1, std::uint32_t from,
                   std::uint32_t eye_end) {
  if (from >= eye_end) return;
  const std::uint32_t to = std::min(from + kPrefetchColumns, eye_end) - 1;
  const auto* first = reinterpret_cast<const char*>(row + column_i1[from]);
  const auto* last = reinterpret_cast<const char*>(row + column_i1[to]);
  for (const char* p = first; p <= last; p += 64) __builtin_prefetch(p);
  (void)eye;
}

// Colours of luma columns [x0, x0 + n) of row y, all of one eye.
void FetchRun(const DispatchTables& t, int e, std::uint32_t y, std::uint32_t x0, int n, RowColours& out, int at,
              DecodedRows& cache) {
  const EyeSource& eye = t.eyes[e];
  const BilinearTapInfo& cy = eye.rows[y];
  const std::int32_t* i0 = t.column_i0.data() + x0;
  const std::int32_t* i1 = t.column_i1.data() + x0;
  const float* w = t.column_w.data() + x0;
  float* r = out.r + at;
  float* g = out.g + at;
  float* b = out.b + at;
  if (!eye.bytes8) {
    FetchFilteredGeneric(*eye.texture, cy, i0, i1, w, n, r, g, b);
    ToneRun(t.tone, n, r, g, b);
    return;
  }
  const EyeRow row{TexelRow(eye, cy.i0), eye.r_shift, eye.g_shift, eye.b_shift};
  PrefetchAhead(eye, row.row, t.column_i1.data(), x0 + n, e ? 2 * t.chroma_width : t.chroma_width);
  if (!t.centred) {
    PrefetchAhead(eye, TexelRow(eye, cy.i1), t.column_i1.data(), x0 + n, e ? 2 * t.chroma_width : t.chroma_width);
    FetchFiltered(row, TexelRow(eye, cy.i1), i0, i1, w, cy.w, eye.srgb ? eye.decode : nullptr, n, {r, g, b}, cache);
    ToneRun(t.tone, n, r, g, b);
  } else {
    // Every output pixel is one texel: gain and gamma are folded into the table.
    if (eye.contiguous) {
      LookupTexels({row.row + i0[0], row.r_shift, row.g_shift, row.b_shift}, nullptr, eye.toned.data(), n, {r, g, b});
    } else {
      LookupTexels(row, i0, eye.toned.data(), n, {r, g, b});
    }
  }
}

// Colours of luma columns [x0, x0 + n) of row y, split where the eyes meet.
void FetchRow(const DispatchTables& t, std::uint32_t y, std::uint32_t x0, int n, RowColours& out,
              DecodedRows& cache) {
  const std::uint32_t W = t.chroma_width;
  const int left = x0 >= W ? 0 : static_cast<int>(std::min<std::uint32_t>(W - x0, static_cast<std::uint32_t>(n)));
  if (left > 0) FetchRun(t, 0, y, x0, left, out, 0, cache);
  if (n > left) FetchRun(t, 1, y, x0 + left, n - left, out, left, cache);
}

QV_VECTOR_CLONES void WriteLuma(const RowColours& c, int n, std::uint16_t* out) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<std::uint16_t>(LumaCode(pax_y(c.r[i], c.g[i], c.b[i])) << 6);
}

// Mean of each 2 x 2 block, summed top left, top right, bottom left, bottom right.
QV_VECTOR_CLONES void WriteChroma(const RowColours& top, const RowColours& bottom, int pairs, std::uint16_t* out) {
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
  DecodedRows cache;
  for (std::uint32_t cy = first.height; cy < cy_end; ++cy) {
    for (std::uint32_t cx = first.width; cx < cx_end; cx += kChunk / 2) {
      const int pairs = static_cast<int>(std::min<std::uint32_t>(kChunk / 2, cx_end - cx));
      const std::uint32_t x0 = 2 * cx;
      const int n = 2 * pairs;
      FetchRow(t, 2 * cy, x0, n, top, cache);
      FetchRow(t, 2 * cy + 1, x0, n, bottom, cache);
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
