// The compute kernel that turns two eye images into one side-by-side
// 4:2:0 10-bit picture (luma plane and interleaved chroma plane).
//
// Bindings: texture 0 left eye, 1 right eye (sampled), 2 luma plane
// (R16Unorm), 3 chroma plane (RG16Unorm, half size); buffer 0 source column
// offsets (2 x uint32), 1 gammaInv (float), 2 fovea (k, aux), 3 tanH
// (4 floats), 4 tanV (4 floats), 5 gain (float). One thread per chroma
// sample, each converting its 2 x 2 luma block.
#pragma once

namespace qv::media {

inline constexpr const char* kRgba2ToNv12KernelName = "rgba2_to_nv12";

// Registers the kernel with the GPU stand-in (idempotent).
void RegisterRgba2ToNv12Kernel();

}  // namespace qv::media
