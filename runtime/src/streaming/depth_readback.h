// Pools an application's depth image down to a small S x S map of 16-bit
// values on the GPU and copies only that map back. The depth thread of the
// streaming bridge sends the map to the headset, which reprojects with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::gpu {
class Device;
class Texture;
}  // namespace qv::gpu

namespace kest {

struct DepthReadbackDiag {
  double raw_min = 0.0;        // always 0
  double raw_max = 0.0;        // largest map value / 65535
  double nonzero_share = 0.0;  // share of map values that are not 0
  int storage_mode = -1;       // storage mode of the source texture
};

// Fills bytes with width x height little-endian uint16 values (row 0 at the
// top), center with the value at (width/2, height/2) / 65535 and
// pixel_format with the source texture's format. False on any failure,
// with no partial output; center and pixel_format are -1 unless reached.
bool DepthReadbackU16(qv::gpu::Device* device, qv::gpu::Texture* depth, uint16_t width, uint16_t height,
                      std::vector<uint8_t>* bytes, double* center, int* pixel_format, DepthReadbackDiag* diag);

// The pooling kernel's name, and its registration with the GPU stand-in.
inline constexpr const char* kDepthDownsampleKernelName = "kest_depth_ds";
// Registers the mean kernel, or the maximum kernel when use_max; the
// registered kernel replaces the other.
void RegisterDepthDownsampleKernel(bool use_max);

// The label of the pooling choice of KEST_DEPTH_POOL ("max" exactly selects
// the maximum).
bool DepthPoolIsMax(const char* value);
std::string DepthPoolLabel(bool use_max);

}  // namespace kest
