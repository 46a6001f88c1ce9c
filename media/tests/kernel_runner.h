// Runs the rgba2_to_nv12 kernel once through the GPU stand-in into fresh
// planes and reads the codes back.
#pragma once

#include "conversion_reference.h"
#include "qv/gpu/gpu.h"

namespace qv::media::testing {

ReferencePicture RunConversionKernel(qv::gpu::Texture* left, qv::gpu::Texture* right, const ReferenceParams& params,
                                     std::uint32_t chroma_width, std::uint32_t chroma_height);

}  // namespace qv::media::testing
