// The images of a Vulkan swapchain, created on the application's device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <openxr_compat.h>

#include "graphics/graphics_context.h"
#include "graphics/vulkan_dispatch.h"
#include "swapchain/vulkan_image_format.h"

namespace tavrel {

struct VulkanImageSpec {
  int64_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t array_size = 1;
  uint32_t image_count = 1;
  XrSwapchainUsageFlags usage = 0;
};

class VulkanSwapchainImages {
 public:
  // Null, after logging the failing step, when any image or its memory
  // cannot be made; what was made is destroyed again.
  static std::unique_ptr<VulkanSwapchainImages> Create(const VulkanDeviceFunctions& functions,
                                                       const VkPhysicalDeviceMemoryProperties* memory_properties,
                                                       const VulkanImageSpec& shape);
  ~VulkanSwapchainImages();
  VulkanSwapchainImages(const VulkanSwapchainImages&) = delete;
  VulkanSwapchainImages& operator=(const VulkanSwapchainImages&) = delete;

  VkImage Image(uint32_t index) const { return images_[index]; }
  uint32_t Count() const { return static_cast<uint32_t>(images_.size()); }
  const VulkanImageFormat& Format() const { return format_; }
  const VulkanImageSpec& Shape() const { return shape_; }

 private:
  VulkanSwapchainImages(const VulkanDeviceFunctions& functions, const VulkanImageSpec& shape,
                        const VulkanImageFormat& format)
      : fns_(functions), shape_(shape), format_(format) {}
  bool CreateOne(const VkImageCreateInfo& info, const VkPhysicalDeviceMemoryProperties* memory_properties);

  VulkanDeviceFunctions fns_;
  VulkanImageSpec shape_;
  VulkanImageFormat format_;
  std::vector<VkImage> images_;
  std::vector<VkDeviceMemory> memories_;
};

}  // namespace tavrel
