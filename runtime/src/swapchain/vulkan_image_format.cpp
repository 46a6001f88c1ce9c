/*
 * Maps the six accepted VkFormat values to how their snapshots are copied and read back. The four
 * 8-bit colour formats become 4-byte texels in the matching qv::gpu format. The two depth formats
 * have only their depth plane copied, as 32-bit floats.
 */
#include "swapchain/vulkan_image_format.h"

namespace tavrel {
namespace {

VulkanImageFormat Colour(qv::gpu::PixelFormat format) {
  VulkanImageFormat d;
  d.snapshot_format = format;
  d.snapshot_texel_bytes = 4;
  return d;
}

// For D32_SFLOAT_S8_UINT, image_aspects keeps the stencil bit so layout transitions cover the
// whole image, while copy_aspect stays depth only.
VulkanImageFormat Depth(VkImageAspectFlags image_aspects) {
  VulkanImageFormat d;
  d.depth = true;
  d.image_aspects = image_aspects;
  // Only the depth plane is streamed; a copy of the depth aspect is tightly
  // packed 32-bit floats even for a combined depth/stencil format.
  d.copy_aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  d.snapshot_format = qv::gpu::PixelFormat::Depth32Float;
  d.snapshot_texel_bytes = 4;
  d.attachment_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  return d;
}

}  // namespace

bool DescribeVulkanFormat(int64_t format, VulkanImageFormat* description) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM: *description = Colour(qv::gpu::PixelFormat::BGRA8Unorm); return true;
    case VK_FORMAT_R8G8B8A8_UNORM: *description = Colour(qv::gpu::PixelFormat::RGBA8Unorm); return true;
    case VK_FORMAT_B8G8R8A8_SRGB: *description = Colour(qv::gpu::PixelFormat::BGRA8Unorm_sRGB); return true;
    case VK_FORMAT_R8G8B8A8_SRGB: *description = Colour(qv::gpu::PixelFormat::RGBA8Unorm_sRGB); return true;
    case VK_FORMAT_D32_SFLOAT: *description = Depth(VK_IMAGE_ASPECT_DEPTH_BIT); return true;
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      *description = Depth(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
      return true;
    // Any other format returns false and leaves *description untouched.
    default: return false;
  }
}

}  // namespace tavrel
