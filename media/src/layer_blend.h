// Blending a layer's filtered colour over the picture below, in linear
// light, as the layer flags say; and the 8-bit codes of the result.
#pragma once

#include <array>
#include <cstdint>

namespace qv::media {

// dst (linear r, g, b) = src over dst. Without TAV_CONV_BLEND_SOURCE_ALPHA
// the source is opaque; with it, the source's colour is premultiplied by its
// alpha unless TAV_CONV_UNPREMULTIPLIED_ALPHA is set.
inline void BlendOver(float dst[3], const float src[4], std::uint32_t flags) {
  constexpr std::uint32_t kSourceAlpha = 0x2, kUnpremultiplied = 0x4;
  if (!(flags & kSourceAlpha)) {
    for (int c = 0; c < 3; ++c) dst[c] = src[c];
    return;
  }
  const float a = src[3];
  const float scale = (flags & kUnpremultiplied) ? a : 1.0f;
  for (int c = 0; c < 3; ++c) dst[c] = src[c] * scale + dst[c] * (1.0f - a);
}

// The nearest 8-bit code of a linear value, for unorm or sRGB codes: the
// code whose decoded value lies nearest on the code's own scale, as a
// texture write rounds. The tables are public for the vectorised loops: the
// code of v in [0, 1] is Start()[int(v * kBins)], plus one where v reaches
// Threshold()[that + 1] (a bin never holds two thresholds). Steps()[bin]
// holds both for one read: the code in its low 32 bits, the bits of the
// float threshold in its high 32.
class Unorm8Encoder {
 public:
  static constexpr int kBins = 4096;
  explicit Unorm8Encoder(bool srgb);
  bool Srgb() const { return srgb_; }
  const std::int32_t* Start() const { return start_.data(); }
  const float* Threshold() const { return threshold_.data(); }
  const std::uint64_t* Steps() const { return steps_.data(); }
  std::uint8_t Encode(float linear) const {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    if (!srgb_) return static_cast<std::uint8_t>(linear * 255.0f + 0.5f);
    int code = start_[static_cast<int>(linear * kBins)];
    code += linear >= threshold_[code + 1] ? 1 : 0;
    return static_cast<std::uint8_t>(code);
  }

 private:
  bool srgb_;
  // threshold_[c]: the least linear value that rounds to code c; past 255, infinity.
  std::array<float, 257> threshold_{};
  std::array<std::int32_t, kBins + 1> start_{};
  std::array<std::uint64_t, kBins + 1> steps_{};
};

}  // namespace qv::media
