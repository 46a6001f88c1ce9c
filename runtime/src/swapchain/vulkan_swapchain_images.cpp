/*
 * Creates the images of a Vulkan swapchain on the application's device, each a single-mip,
 * single-sample 2D image in optimal tiling with its own memory allocation bound at offset 0.
 * Create checks the format and the function table, fills one VkImageCreateInfo, then calls
 * CreateOne once per image. Any failure makes Create return null, and dropping the partly filled
 * object runs the destructor, which releases every image and allocation recorded so far. Images
 * start in VK_IMAGE_LAYOUT_UNDEFINED, so their contents mean nothing until something transitions
 * and writes them.
 */
#include "swapchain/vulkan_swapchain_images.h"

#include <spdlog/spdlog.h>

#include "swapchain/vulkan_memory_type.h"

namespace tavrel {
namespace {

// Every image can be copied from and sampled, and gets a color or depth-stencil attachment use
// depending on the format. For example, a color format requested with UNORDERED_ACCESS gets
// TRANSFER_SRC | SAMPLED | COLOR_ATTACHMENT | STORAGE.
VkImageUsageFlags ImageUsage(const VulkanImageFormat& format, XrSwapchainUsageFlags requested) {
  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                            (format.depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                          : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  // Uses the application asked for beyond rendering and sampling.
  if (requested & XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (requested & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  return usage;
}

}  // namespace

std::unique_ptr<VulkanSwapchainImages> VulkanSwapchainImages::Create(
    const VulkanDeviceFunctions& functions, const VkPhysicalDeviceMemoryProperties* memory_properties,
    const VulkanImageSpec& shape) {
  VulkanImageFormat format;
  // Unknown formats and missing functions are refused before anything is allocated.
  if (!DescribeVulkanFormat(shape.format, &format) || !functions.HasImageFunctions()) return nullptr;
  // Plain new is needed because the constructor is private; from here on the unique_ptr owns
  // cleanup for every early return.
  std::unique_ptr<VulkanSwapchainImages> images(new VulkanSwapchainImages(functions, shape, format));
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.flags = (shape.usage & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT) ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
  info.imageType = VK_IMAGE_TYPE_2D;
  // shape.format carries the VkFormat value widened to int64_t.
  info.format = static_cast<VkFormat>(shape.format);
  info.extent = {shape.width, shape.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = shape.array_size;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = ImageUsage(format, shape.usage);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Starting undefined means the first use must transition the image, whether the copier's
  // preparation does it or the application does.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  for (uint32_t i = 0; i < shape.image_count; ++i) {
    // An image the application cannot render into would only fail later,
    // inside its own draw calls: the swapchain is refused instead.
    if (!images->CreateOne(info, memory_properties)) return nullptr;
  }
  return images;
}

// Each handle is recorded the moment it exists: the image before its memory is sought, and the
// memory before binding. A later failure therefore still leaves both for the destructor to
// release.
bool VulkanSwapchainImages::CreateOne(const VkImageCreateInfo& info,
                                      const VkPhysicalDeviceMemoryProperties* memory_properties) {
  VkImage image = VK_NULL_HANDLE;
  VkResult result = fns_.vkCreateImage(fns_.device, &info, nullptr, &image);
  if (result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkCreateImage failed with {}", static_cast<int>(result));
    return false;
  }
  images_.push_back(image);
  VkMemoryRequirements requirements{};
  fns_.vkGetImageMemoryRequirements(fns_.device, image, &requirements);
  uint32_t type_index = 0;
  // Preference order is a device-local type allowed by memoryTypeBits, then any allowed type. With
  // no properties, or with no match, index 0 is used unchanged.
  if (memory_properties == nullptr) {
    spdlog::error("Tavrel: vkGetPhysicalDeviceMemoryProperties not available");
  } else if (auto local = FindVulkanMemoryType(*memory_properties, requirements.memoryTypeBits,
                                               VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
    type_index = *local;
  } else if (auto any = FindVulkanMemoryType(*memory_properties, requirements.memoryTypeBits, 0)) {
    type_index = *any;
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // One allocation of exactly the reported size per image, bound whole at offset 0.
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = type_index;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  result = fns_.vkAllocateMemory(fns_.device, &allocate, nullptr, &memory);
  if (result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkAllocateMemory failed with {}", static_cast<int>(result));
    return false;
  }
  memories_.push_back(memory);
  result = fns_.vkBindImageMemory(fns_.device, image, memory, 0);
  if (result != VK_SUCCESS) {
    spdlog::error("Tavrel: vkBindImageMemory failed with {}", static_cast<int>(result));
    return false;
  }
  return true;
}

// Images are destroyed before their memory. After a failed CreateOne the two vectors can differ in
// length, so each is walked on its own.
VulkanSwapchainImages::~VulkanSwapchainImages() {
  for (VkImage image : images_) fns_.vkDestroyImage(fns_.device, image, nullptr);
  for (VkDeviceMemory memory : memories_) fns_.vkFreeMemory(fns_.device, memory, nullptr);
}

}  // namespace tavrel
