// Per pixel, the kernel reads the eye image at the (optionally foveated)
// source position with bilinear filtering, applies gain and gamma, and
// writes the luma code; per 2 x 2 block it writes Cb and Cr of the block's
// mean colour.
//
// The source position of a pixel depends on its column alone horizontally
// and on its row alone vertically, so the filter taps are computed once per
// column and per row, and kept until the geometry or the warp changes. With
// foveation off every tap lands on a texel centre; each output pixel is then
// one texel, and gain and gamma become a 256-entry table per eye. With
// foveation on, a threadgroup decodes each source row it reads once, tones
// the filtered colours with a cheap power law and redoes exactly the few
// blocks whose values lie too near a rounding edge to trust it (see
// fast_tone.h). Every path writes exactly the codes Texture::Sample
// followed by the per-pixel steps gives.
#include "rgba2_to_nv12_kernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "avx512_support.h"
#include "byte_plane_table.h"
#include "centred_strip_codes.h"
#include "conversion_math.h"
#include "fast_tone.h"
#include "strip_codes.h"
#include "texel_fetch.h"
#include "tone_run.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/sampler.h"
#include "qv/gpu/texture.h"

namespace qv::media {

namespace {

using qv::gpu::BilinearLerp;
using qv::gpu::BilinearTapInfo;
using qv::gpu::PixelFormat;
using qv::gpu::Texture;

// Where every output pixel reads its eye: the filter taps of each row (per
// eye) and each column. Depends only on the sizes, offsets and warp.
struct TapGeometry {
  struct Key {
    std::uint32_t chroma_width = 0, chroma_height = 0;
    std::uint32_t offsets[2] = {0, 0};
    std::uint32_t source_width[2] = {0, 0}, source_height[2] = {0, 0};
    float k = 0.0f;
    std::array<float, 4> tan_h{}, tan_v{};
    bool operator==(const Key& o) const {
      return chroma_width == o.chroma_width && chroma_height == o.chroma_height && offsets[0] == o.offsets[0] &&
             offsets[1] == o.offsets[1] && source_width[0] == o.source_width[0] &&
             source_width[1] == o.source_width[1] && source_height[0] == o.source_height[0] &&
             source_height[1] == o.source_height[1] && SameBits(k, o.k) && SameBits(tan_h, o.tan_h) &&
             SameBits(tan_v, o.tan_v);
    }
    template <typename T>
    static bool SameBits(const T& a, const T& b) {
      return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
  };
  Key key;
  std::vector<BilinearTapInfo> rows[2];  // per eye, per luma row
  // Horizontal taps per luma column: columns [0, W) read the left eye, [W, 2W) the right.
  std::vector<std::int32_t> column_i0, column_i1;
  std::vector<float> column_w;
  bool centred = false;  // every tap on a texel centre (weights all zero)
  bool contiguous[2] = {false, false};  // centred column taps step by exactly one texel
  bool ordered[2] = {false, false};     // column taps never step back (and i0 <= i1)
  bool rows_ordered[2] = {false, false};  // the same for the row taps
};

struct EyeSource {
  const Texture* texture = nullptr;
  bool bytes8 = false;  // 8-bit RGBA or BGRA, read as 32-bit words
  bool srgb = false;
  int r_shift = 0, g_shift = 8, b_shift = 16;  // of each channel in a 32-bit texel
  const float* decode = nullptr;
  std::array<float, 256> toned{};  // decode, then gain and gamma (for centred taps)
  BytePlaneTable toned_planes;     // the same two tables split for vectorised lookups
  BytePlaneTable decode_planes;
};

struct DispatchTables {
  std::uint32_t chroma_width = 0, chroma_height = 0;
  Texture* luma = nullptr;
  Texture* chroma = nullptr;
  EyeSource eyes[2];
  std::shared_ptr<const TapGeometry> geometry;
  ToneStep tone;
  FastTone fast_tone;  // for filtered taps
  bool vector_loops = false;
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

std::shared_ptr<const TapGeometry> ComputeGeometry(const TapGeometry::Key& key) {
  auto g = std::make_shared<TapGeometry>();
  g->key = key;
  const std::uint32_t W = key.chroma_width;
  const std::uint32_t H = 2 * key.chroma_height;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  bool centred = true;
  for (int e = 0; e < 2; ++e) {
    g->rows[e].resize(H);
    for (std::uint32_t y = 0; y < H; ++y) {
      float v = (static_cast<float>(y) + 0.5f) / fh;
      v = pax_fovsrc(v, key.tan_v[2 * e], key.tan_v[2 * e + 1], key.k);
      g->rows[e][y] = qv::gpu::BilinearTap(v * fh, key.source_height[e]);
      centred = centred && g->rows[e][y].w == 0.0f;
    }
    bool ordered = true;
    for (std::uint32_t y = 0; y < H; ++y) {
      const BilinearTapInfo& tap = g->rows[e][y];
      ordered = ordered && tap.i0 <= tap.i1 &&
                (y == 0 || (tap.i0 >= g->rows[e][y - 1].i0 && tap.i1 >= g->rows[e][y - 1].i1));
    }
    g->rows_ordered[e] = ordered;
  }
  // 16 entries of room past the last column for the vectorised blends.
  g->column_i0.resize(2 * W + 16);
  g->column_i1.resize(2 * W + 16);
  g->column_w.resize(2 * W + 16);
  for (std::uint32_t x = 0; x < 2 * W; ++x) {
    const int e = x >= W ? 1 : 0;
    const std::uint32_t ex = e ? x - W : x;
    float u = (static_cast<float>(ex) + 0.5f) / fw;
    u = pax_fovsrc(u, key.tan_h[2 * e], key.tan_h[2 * e + 1], key.k);
    const BilinearTapInfo tap = qv::gpu::BilinearTap(static_cast<float>(key.offsets[e]) + u * fw, key.source_width[e]);
    g->column_i0[x] = tap.i0;
    g->column_i1[x] = tap.i1;
    g->column_w[x] = tap.w;
    centred = centred && tap.w == 0.0f;
  }
  for (int e = 0; e < 2; ++e) {
    const std::uint32_t first = e ? W : 0;
    bool contiguous = true;
    for (std::uint32_t x = first + 1; x < first + W; ++x)
      contiguous = contiguous && g->column_i0[x] == g->column_i0[x - 1] + 1;
    g->contiguous[e] = contiguous;
    bool ordered = g->column_i0[first] <= g->column_i1[first];
    for (std::uint32_t x = first + 1; x < first + W; ++x)
      ordered = ordered && g->column_i0[x] >= g->column_i0[x - 1] && g->column_i1[x] >= g->column_i1[x - 1] &&
                g->column_i0[x] <= g->column_i1[x];
    g->ordered[e] = ordered;
  }
  g->centred = centred;
  return g;
}

// The taps of the last two geometries (a setting switched back and forth
// stays cheap), reused while sizes, offsets and warp stay.
std::shared_ptr<const TapGeometry> GeometryFor(const TapGeometry::Key& key) {
  static std::mutex mutex;
  // A plain static: the runtime library may be unloaded, and must not leave it behind.
  static std::array<std::shared_ptr<const TapGeometry>, 2> recent_taps;
  auto* recent = &recent_taps;
  {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < recent->size(); ++i) {
      if ((*recent)[i] && (*recent)[i]->key == key) {
        std::swap((*recent)[0], (*recent)[i]);  // most recent first
        return (*recent)[0];
      }
    }
  }
  auto computed = ComputeGeometry(key);
  std::lock_guard lock(mutex);
  (*recent)[1] = std::move((*recent)[0]);
  (*recent)[0] = computed;
  return computed;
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

  TapGeometry::Key key;
  key.chroma_width = t->chroma_width;
  key.chroma_height = t->chroma_height;
  const auto offsets = BufferValues<std::uint32_t, 2>(args, 0);
  key.offsets[0] = offsets[0];
  key.offsets[1] = offsets[1];
  const float gamma_inv = BufferValues<float, 1>(args, 1)[0];
  key.k = BufferValues<float, 2>(args, 2)[0];
  key.tan_h = BufferValues<float, 4>(args, 3);
  key.tan_v = BufferValues<float, 4>(args, 4);
  t->tone = ToneStep{BufferValues<float, 1>(args, 5)[0], gamma_inv};
  t->vector_loops = HasAvx512Loops();
  t->fast_tone = BuildFastTone(t->tone);

  for (int e = 0; e < 2; ++e) {
    EyeSource& eye = t->eyes[e];
    eye.texture = sources[e];
    key.source_width[e] = eye.texture->Width();
    key.source_height[e] = eye.texture->Height();
    eye.bytes8 = ReadsAsBytes(eye.texture->Format(), eye) && eye.texture->BytesPerRow() % 4 == 0 &&
                 reinterpret_cast<std::uintptr_t>(eye.texture->Data()) % 4 == 0;
    if (!eye.bytes8) continue;
    for (int c = 0; c < 256; ++c) eye.toned[c] = t->tone.Apply(eye.decode[c]);
    BuildBytePlaneTable(eye.toned.data(), eye.toned_planes);
    BuildBytePlaneTable(eye.decode, eye.decode_planes);
  }
  t->geometry = GeometryFor(key);
  return t;
}

constexpr int kChunk = kStripColumns;  // luma columns converted per step
constexpr std::uint32_t kMaxChunksPerGroup = 8;  // column chunks of a threadgroup that may skip the strip loop
constexpr int kMaxGroupRows = 32;       // luma rows a filtered group converts at once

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

const Texel32* TexelRow(const EyeSource& eye, std::int32_t y) {
  return reinterpret_cast<const Texel32*>(eye.texture->Row(static_cast<std::uint32_t>(y)));
}

// Groups walk the picture in 32-row tiles, which hardware prefetchers do not
// follow; groups ask for the texels the groups further along the row will
// read, which hides most of the memory latency of their scattered rows.
constexpr std::uint32_t kPrefetchColumns = 128;
// Centred groups read fewer rows each and finish sooner: a shorter distance.
constexpr std::uint32_t kCentredPrefetchColumns = 64;

// GCC drops __builtin_prefetch loops it inlines (no visible effect), so the
// instruction is spelt out.
inline void PrefetchLine(const char* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*p));
#else
  __builtin_prefetch(p);
#endif
}

void PrefetchAhead(const EyeSource& eye, const Texel32* row, const std::int32_t* column_i1, std::uint32_t from,
                   std::uint32_t eye_end, std::uint32_t columns = kPrefetchColumns) {
  if (from >= eye_end) return;
  const std::uint32_t to = std::min(from + columns, eye_end) - 1;
  const auto* first = reinterpret_cast<const char*>(row + column_i1[from]);
  const auto* last = reinterpret_cast<const char*>(row + column_i1[to]);
  for (const char* p = first; p <= last; p += 64) PrefetchLine(p);
  (void)eye;
}

// Colours of luma columns [x0, x0 + n) of row y, all of one eye.
// Filtered colours are left before gain and gamma when toned is false.
void FetchRun(const DispatchTables& t, int e, std::uint32_t y, std::uint32_t x0, int n, RowColours& out, int at,
              DecodedRows& cache, bool toned) {
  const TapGeometry& geo = *t.geometry;
  const EyeSource& eye = t.eyes[e];
  const BilinearTapInfo& cy = geo.rows[e][y];
  const std::int32_t* i0 = geo.column_i0.data() + x0;
  const std::int32_t* i1 = geo.column_i1.data() + x0;
  const float* w = geo.column_w.data() + x0;
  float* r = out.r + at;
  float* g = out.g + at;
  float* b = out.b + at;
  if (!eye.bytes8) {
    FetchFilteredGeneric(*eye.texture, cy, i0, i1, w, n, r, g, b);
    if (toned) ToneRun(t.tone, n, r, g, b);
    return;
  }
  const std::uint32_t eye_end = e ? 2 * t.chroma_width : t.chroma_width;
  const auto* end = reinterpret_cast<const Texel32*>(eye.texture->Data() +
                                                    std::size_t{eye.texture->BytesPerRow()} * eye.texture->Height());
  const EyeRow row{TexelRow(eye, cy.i0), eye.r_shift, eye.g_shift, eye.b_shift, end};
  if (!geo.centred) {
    // Filtered rows share their source rows with their neighbours: only the
    // far end of the window is new for each.
    PrefetchAhead(eye, row.row, geo.column_i1.data(), x0 + kPrefetchColumns - n, eye_end, n);
    PrefetchAhead(eye, TexelRow(eye, cy.i1), geo.column_i1.data(), x0 + kPrefetchColumns - n, eye_end, n);
    FetchFiltered(row, TexelRow(eye, cy.i1), i0, i1, w, cy.w, eye.srgb ? eye.decode : nullptr,
                  t.vector_loops ? &eye.decode_planes : nullptr, n, geo.ordered[e], {r, g, b}, cache);
    if (toned) ToneRun(t.tone, n, r, g, b);
    return;
  }
  if (geo.contiguous[e]) {
    // Every output pixel is one texel: gain and gamma are folded into the table.
    LookupTexels({row.row + i0[0], row.r_shift, row.g_shift, row.b_shift}, nullptr, eye.toned.data(), n, {r, g, b});
  } else {
    LookupTexels(row, i0, eye.toned.data(), n, {r, g, b});
  }
}

// The planes' rows from strip cy (luma rows 2 cy, 2 cy + 1, chroma row cy)
// on, at luma column x.
StripTargets TargetsAt(const DispatchTables& t, std::uint32_t cy, std::uint32_t x) {
  return {reinterpret_cast<std::uint16_t*>(t.luma->Row(2 * cy)) + x,
          reinterpret_cast<std::uint16_t*>(t.chroma->Row(cy)) + x, t.luma->BytesPerRow() / 2,
          t.chroma->BytesPerRow() / 2};
}

// Where the luma columns [x0, x0 + n) leave the left eye, when every output
// pixel there is one 8-bit texel of a contiguous run and every block lies
// within one eye; -1 otherwise.
int CentredSplit(const DispatchTables& t, std::uint32_t x0, int n) {
  const TapGeometry& geo = *t.geometry;
  if (!t.vector_loops || !geo.centred) return -1;
  const std::uint32_t W = t.chroma_width;
  const int left = x0 >= W ? 0 : static_cast<int>(std::min<std::uint32_t>(W - x0, static_cast<std::uint32_t>(n)));
  if (left % 2 != 0) return -1;
  for (int e = 0; e < 2; ++e)
    if ((e ? n > left : left > 0) && (!geo.contiguous[e] || !t.eyes[e].bytes8)) return -1;
  return left;
}

// Codes of the strips of chroma rows [cy0, cy_end) and luma columns
// [x0, x0 + n) straight from the texels, where CentredSplit allows.
bool WriteCentredStrips(const DispatchTables& t, std::uint32_t cy0, std::uint32_t cy_end, std::uint32_t x0, int n) {
  const int left = CentredSplit(t, x0, n);
  if (left < 0) return false;
  const TapGeometry& geo = *t.geometry;
  const std::uint32_t W = t.chroma_width;
  constexpr std::uint32_t kBatch = 16;  // strips per call
  const auto eye_part = [&](int e, int at, int count) {
    const EyeSource& eye = t.eyes[e];
    const std::uint32_t from = x0 + static_cast<std::uint32_t>(at);
    const std::int32_t first = geo.column_i0[from];
    const std::uint32_t eye_end = e ? 2 * W : W;
    const auto ahead = static_cast<std::uint32_t>(count);
    for (std::uint32_t cy = cy0; cy < cy_end; cy += kBatch) {
      const std::uint32_t strips = std::min(kBatch, cy_end - cy);
      const Texel32* upper[kBatch];
      const Texel32* lower[kBatch];
      for (std::uint32_t s = 0; s < strips; ++s) {
        const Texel32* u = TexelRow(eye, geo.rows[e][2 * (cy + s)].i0);
        const Texel32* l = TexelRow(eye, geo.rows[e][2 * (cy + s) + 1].i0);
        PrefetchAhead(eye, u, geo.column_i0.data(), from + kCentredPrefetchColumns, eye_end, ahead);
        PrefetchAhead(eye, l, geo.column_i0.data(), from + kCentredPrefetchColumns, eye_end, ahead);
        upper[s] = u + first;
        lower[s] = l + first;
      }
      WriteCentredStripsAvx512(eye.toned_planes, eye.r_shift, eye.g_shift, eye.b_shift, upper, lower,
                               static_cast<int>(strips), count, TargetsAt(t, cy, from));
    }
  };
  if (left > 0) eye_part(0, 0, left);
  if (n > left) eye_part(1, left, n - left);
  return true;
}

// Colours of luma columns [x0, x0 + n) of rows y and y + 1, split where the eyes meet.
void FetchStrip(const DispatchTables& t, std::uint32_t y, std::uint32_t x0, int n, RowColours& top,
                RowColours& bottom, DecodedRows& cache, bool toned) {
  const std::uint32_t W = t.chroma_width;
  const int left = x0 >= W ? 0 : static_cast<int>(std::min<std::uint32_t>(W - x0, static_cast<std::uint32_t>(n)));
  const auto eye_part = [&](int e, std::uint32_t from, int count, int at) {
    for (int done = 0; done < count; done += 32) {
      const int part = std::min(32, count - done);
      FetchRun(t, e, y, from + done, part, top, at + done, cache, toned);
      FetchRun(t, e, y + 1, from + done, part, bottom, at + done, cache, toned);
    }
  };
  if (left > 0) eye_part(0, x0, left, 0);
  if (n > left) eye_part(1, x0 + left, n - left, left);
}

// Converts the strip of rows 2 cy, 2 cy + 1 and luma columns [x0, x0 + n)
// from its colours, toned already or still before gain and gamma. Untoned
// colours are toned approximately where the machine allows, and the few
// blocks near a rounding edge go to redo (see fast_tone.h).
void ConvertStrip(const DispatchTables& t, std::uint32_t cy, std::uint32_t x0, int n, bool toned, RowColours& top,
                  RowColours& bottom, ExactBlockRedo& redo) {
  const StripTargets to = TargetsAt(t, cy, x0);
  std::uint16_t* luma_top = to.LumaTop(0);
  std::uint16_t* luma_bottom = to.LumaBottom(0);
  std::uint16_t* chroma = to.Chroma(0);
  if (toned || !t.fast_tone.usable) {
    if (!toned) {
      ToneRun(t.tone, n, top.r, top.g, top.b);
      ToneRun(t.tone, n, bottom.r, bottom.g, bottom.b);
    }
    WriteStripCodes(top, bottom, n, luma_top, luma_bottom, chroma);
    return;
  }
  const std::uint32_t near_edge = WriteStripCodesChecked(t.fast_tone, top, bottom, n, luma_top, luma_bottom, chroma);
  if (near_edge) redo.Add(top, bottom, near_edge, luma_top, luma_bottom, chroma);
}

// Asks for the texels of output columns [x, x + n) of the band of rows
// [y0, y0 + rows): the groups further along the band read them. Each group
// asks for the window kPrefetchColumns ahead of it, so every window is asked
// for once; past the right eye's end the window continues in the left eye
// of the next band.
void PrefetchFilteredWindow(const DispatchTables& t, std::uint32_t x, std::uint32_t n, std::uint32_t y0,
                            std::uint32_t rows) {
  const TapGeometry& geo = *t.geometry;
  const std::uint32_t W = t.chroma_width, H = 2 * t.chroma_height;
  if (x >= 2 * W) x -= 2 * W, y0 += rows;
  if (x >= 2 * W || y0 >= H) return;
  const int e = x >= W ? 1 : 0;
  const std::uint32_t y_last = std::min(y0 + rows, H) - 1;
  const EyeSource& eye = t.eyes[e];
  const std::uint8_t* data = eye.texture->Data();
  const std::size_t bytes_per_row = eye.texture->BytesPerRow();
  const std::uint32_t eye_end = e ? 2 * W : W;
  for (int r = geo.rows[e][y0].i0; r <= geo.rows[e][y_last].i1; ++r)
    PrefetchAhead(eye, reinterpret_cast<const Texel32*>(data + bytes_per_row * static_cast<std::size_t>(r)),
                  geo.column_i1.data(), x, eye_end, n);
}

// A whole threadgroup of filtered 8-bit taps at once: every source row the
// group reads is decoded once, and each eye's part of the group is blended
// in one pass. Returns false where it does not apply.
// Not inlined: its large frame is only set up for the groups it converts.
__attribute__((noinline)) bool RunFilteredGroup(const DispatchTables& t, std::uint32_t cx0, std::uint32_t cx_end, std::uint32_t cy0,
                      std::uint32_t cy_end) {
  const TapGeometry& geo = *t.geometry;
  const std::uint32_t W = t.chroma_width;
  const std::uint32_t x0 = 2 * cx0, x_end = 2 * cx_end, y0 = 2 * cy0;
  const int rows = static_cast<int>(2 * (cy_end - cy0));
  const int n = static_cast<int>(x_end - x0);
  if (geo.centred || !t.vector_loops || rows > kMaxGroupRows || n > kStripColumns) return false;
  for (int e = 0; e < 2; ++e)
    if (!t.eyes[e].bytes8 || !geo.ordered[e] || !geo.rows_ordered[e]) return false;
  static thread_local std::vector<float> scratch;
  RowColours lines[kMaxGroupRows];
  constexpr std::size_t kLineStride = sizeof(RowColours) / sizeof(float);
  const std::uint32_t split = std::clamp(W, x0, x_end);
  const std::uint32_t parts[2][2] = {{x0, split}, {split, x_end}};
  for (int e = 0; e < 2; ++e) {
    const std::uint32_t from = parts[e][0], to = parts[e][1];
    if (from >= to) continue;
    const EyeSource& eye = t.eyes[e];
    const int at = static_cast<int>(from - x0);
    const std::uint8_t* data = eye.texture->Data();
    const std::size_t bytes_per_row = eye.texture->BytesPerRow();
    const auto* end = reinterpret_cast<const Texel32*>(data + bytes_per_row * eye.texture->Height());
    const EyeRow format{nullptr, eye.r_shift, eye.g_shift, eye.b_shift, end};
    if (!FetchFilteredRows(format, data, bytes_per_row, &geo.rows[e][y0], rows, geo.column_i0.data() + from,
                           geo.column_i1.data() + from, geo.column_w.data() + from, static_cast<int>(to - from),
                           eye.srgb ? eye.decode : nullptr, &eye.decode_planes,
                           {lines[0].r + at, lines[0].g + at, lines[0].b + at}, kLineStride, scratch))
      return false;
  }
  PrefetchFilteredWindow(t, x0 + kPrefetchColumns - static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n),
                         y0, static_cast<std::uint32_t>(rows));
  ExactBlockRedo redo(t.tone);
  if (!t.fast_tone.usable) {
    for (int k = 0; k < rows; k += 2) ConvertStrip(t, cy0 + k / 2, x0, n, false, lines[k], lines[k + 1], redo);
    redo.Finish();
    return true;
  }
  // All strips in one call; then the blocks near a rounding edge again exactly (see fast_tone.h).
  const StripTargets to = TargetsAt(t, cy0, x0);
  std::uint32_t near_edge[kMaxGroupRows / 2];
  WriteStripsChecked(t.fast_tone, lines, rows / 2, n, to, near_edge);
  for (int s = 0; s < rows / 2; ++s) {
    if (near_edge[s])
      redo.Add(lines[2 * s], lines[2 * s + 1], near_edge[s], to.LumaTop(s), to.LumaBottom(s), to.Chroma(s));
  }
  redo.Finish();
  return true;
}

void RunGroup(const qv::gpu::KernelArguments&, const qv::gpu::DispatchGrid& grid, const void* state,
              qv::gpu::Size3 group) {
  const auto& t = *static_cast<const DispatchTables*>(state);
  const qv::gpu::Size3 first = qv::gpu::FirstThreadOfGroup(grid, group);
  const std::uint32_t cx_end = std::min(first.width + grid.threads_per_threadgroup.width, t.chroma_width);
  const std::uint32_t cy_end = std::min(first.height + grid.threads_per_threadgroup.height, t.chroma_height);
  if (first.width < cx_end && first.height < cy_end && RunFilteredGroup(t, first.width, cx_end, first.height, cy_end)) {
    FinishStripWrites();
    return;
  }
  // Column chunks whose pixels are each one texel go straight to the codes.
  bool centred[kMaxChunksPerGroup] = {};
  for (std::uint32_t cx = first.width, c = 0; cx < cx_end && c < kMaxChunksPerGroup; cx += kChunk / 2, ++c) {
    const int n = 2 * static_cast<int>(std::min<std::uint32_t>(kChunk / 2, cx_end - cx));
    centred[c] = WriteCentredStrips(t, first.height, cy_end, 2 * cx, n);
  }
  // Filtered taps are toned approximately and the few blocks near a
  // rounding edge again exactly (see fast_tone.h).
  const bool fast_tone = t.fast_tone.usable && !t.geometry->centred;
  RowColours top, bottom;
  DecodedRows cache;
  ExactBlockRedo redo(t.tone);
  for (std::uint32_t cy = first.height; cy < cy_end; ++cy) {
    for (std::uint32_t cx = first.width, c = 0; cx < cx_end; cx += kChunk / 2, ++c) {
      if (c < kMaxChunksPerGroup && centred[c]) continue;
      const int pairs = static_cast<int>(std::min<std::uint32_t>(kChunk / 2, cx_end - cx));
      const std::uint32_t x0 = 2 * cx;
      const int n = 2 * pairs;
      FetchStrip(t, 2 * cy, x0, n, top, bottom, cache, !fast_tone);
      ConvertStrip(t, cy, x0, n, !fast_tone, top, bottom, redo);
    }
  }
  redo.Finish();
  FinishStripWrites();
}

}  // namespace

void RegisterRgba2ToNv12Kernel() {
  static const bool registered = qv::gpu::RegisterKernel(kRgba2ToNv12KernelName, {RunGroup, Setup});
  (void)registered;
}

}  // namespace qv::media
