// What the runtime needs to know about a Vulkan swapchain format.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qv/gpu/pixel_format.h>

#include "graphics/vulkan_api.h"

namespace tavrel {

struct VulkanImageFormat {
  bool depth = false;
  // Aspects of the whole image (layout transitions) and of the copied plane.
  VkImageAspectFlags image_aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageAspectFlags copy_aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  // How the copied plane is read back: the GPU stand-in format over it and
  // its bytes per texel.
  qv::gpu::PixelFormat snapshot_format = qv::gpu::PixelFormat::Invalid;
  size_t snapshot_texel_bytes = 0;
  // The layout the application renders in and hands images back in.
  VkImageLayout attachment_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
};

// False for a format the runtime does not offer.
bool DescribeVulkanFormat(int64_t format, VulkanImageFormat* description);

}  // namespace tavrel
