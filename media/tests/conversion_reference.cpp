/*
 * Builds the expected picture for two side-by-side eyes one chroma sample at a time. For each 2x2
 * luma block it assigns each pixel to an eye and warps its centre through pax_fovsrc. It then
 * samples that eye's texture, tones each channel and writes the pixel's luma code. Finally it
 * averages the four toned colours into one Cb code and one Cr code.
 */
#include "conversion_reference.h"

#include "conversion_math.h"

namespace qv::media::testing {

ReferencePicture ReferenceConvert(const qv::gpu::Texture& left, const qv::gpu::Texture& right,
                                  std::uint32_t cw, std::uint32_t ch, const ReferenceParams& p) {
  ReferencePicture out;
  out.width = 2 * cw;
  out.height = 2 * ch;
  out.luma.assign(out.width * out.height, 0);
  out.cb.assign(cw * ch, 0);
  out.cr.assign(cw * ch, 0);
  // Each eye is cw luma columns wide, so any x at or past W belongs to the right eye; with cw =
  // 64, x = 70 is right-eye column 6.
  const std::uint32_t W = cw, H = 2 * ch;
  const ToneStep tone{p.gain, p.gamma_inv};
  for (std::uint32_t gy = 0; gy < ch; ++gy) {
    for (std::uint32_t gx = 0; gx < cw; ++gx) {
      float sum[3] = {0, 0, 0};
      bool first = true;
      for (std::uint32_t j = 0; j < 2; ++j) {
        for (std::uint32_t i = 0; i < 2; ++i) {
          const std::uint32_t x = 2 * gx + i, y = 2 * gy + j;
          const bool r = x >= W;
          const std::uint32_t ex = r ? x - W : x;
          // Pixel centres in 0..1: with W = 64, ex = 0 gives u = 0.5/64.
          float u = (static_cast<float>(ex) + 0.5f) / static_cast<float>(W);
          float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(H);
          u = pax_fovsrc(u, r ? p.tan_h[2] : p.tan_h[0], r ? p.tan_h[3] : p.tan_h[1], p.k);
          v = pax_fovsrc(v, r ? p.tan_v[2] : p.tan_v[0], r ? p.tan_v[3] : p.tan_v[1], p.k);
          const qv::gpu::Texture& tex = r ? right : left;
          const float offset = static_cast<float>(r ? p.right_x : p.left_x);
          const auto s = tex.Sample(offset + u * static_cast<float>(W), v * static_cast<float>(H));
          float c[3] = {s.x, s.y, s.z};
          for (float& channel : c) channel = tone.Apply(channel);
          out.luma[y * out.width + x] = static_cast<std::uint16_t>(LumaCode(pax_y(c[0], c[1], c[2])));
          // The first colour is copied rather than added to zero, so the sum is ((a+b)+c)+d over
          // top-left, top-right, bottom-left and bottom-right.
          for (int k = 0; k < 3; ++k) sum[k] = first ? c[k] : sum[k] + c[k];
          first = false;
        }
      }
      const float a[3] = {sum[0] * 0.25f, sum[1] * 0.25f, sum[2] * 0.25f};
      out.cb[gy * cw + gx] = static_cast<std::uint16_t>(CbCode(a[0], a[1], a[2]));
      out.cr[gy * cw + gx] = static_cast<std::uint16_t>(CrCode(a[0], a[1], a[2]));
    }
  }
  return out;
}

}  // namespace qv::media::testing
