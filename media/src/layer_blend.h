// The 8-bit codes of the linear values a layer's blend gives.
#pragma once

#include <array>
#include <cstdint>

namespace qv::media {

// The nearest 8-bit code of a linear value, for unorm or sRGB codes: the
// code whose decoded value lies nearest on the code's own scale, as a
// texture write rounds. The table is read by the vectorised loops: for v in
// [0, 1], Steps()[int(v * kBins)] holds in its low 32 bits the bin's first
// code and in its high 32 the bits of the float threshold at which v takes
// the next code (a bin never holds two thresholds).
class Unorm8Encoder {
 public:
  static constexpr int kBins = 4096;
  // The tables, built once per kind of codes.
  static const Unorm8Encoder& Of(bool srgb);
  const std::uint64_t* Steps() const { return steps_.data(); }

 private:
  explicit Unorm8Encoder(bool srgb);
  std::array<std::uint64_t, kBins + 1> steps_{};
};

}  // namespace qv::media
