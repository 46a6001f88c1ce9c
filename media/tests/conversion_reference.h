// The conversion computed the slow way, one chroma sample at a time, straight
// from its definition; the kernel's tables and fast paths must match it bit
// for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/gpu/texture.h"

namespace qv::media::testing {

struct ReferenceParams {
  std::uint32_t left_x = 0, right_x = 0;
  float gamma_inv = 0.0f;
  float k = 0.0f;
  float tan_h[4] = {1, 1, 1, 1};
  float tan_v[4] = {1, 1, 1, 1};
  float gain = 1.0f;
};

struct ReferencePicture {
  std::uint32_t width = 0, height = 0;  // luma size actually written (2W x H)
  std::vector<std::uint16_t> luma;      // codes (not shifted), width x height
  std::vector<std::uint16_t> cb, cr;    // codes, (width/2) x (height/2)
};

ReferencePicture ReferenceConvert(const qv::gpu::Texture& left, const qv::gpu::Texture& right,
                                  std::uint32_t chroma_width, std::uint32_t chroma_height,
                                  const ReferenceParams& params);

}  // namespace qv::media::testing
