/*
 * Picks Vulkan memory types by bitmask. One search returns the lowest allowed index that has every
 * required flag. The other tries four host-visible flag sets from most to least wanted and reports
 * whether the chosen type is coherent.
 */
#include "swapchain/vulkan_memory_type.h"

namespace tavrel {

std::optional<uint32_t> FindVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t type_bits,
                                             VkMemoryPropertyFlags required) {
  // Bounding by VK_MAX_MEMORY_TYPES keeps the index inside memoryTypes and the shift below 32.
  for (uint32_t i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
    if ((type_bits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & required) == required) return i;
  }
  return std::nullopt;
}

std::optional<HostReadableMemoryType> FindHostReadableMemoryType(const VkPhysicalDeviceMemoryProperties& properties,
                                                                 uint32_t type_bits) {
  // Cached memory makes the CPU reads of the encoder fast; coherent memory
  // saves the invalidation after each copy.
  const VkMemoryPropertyFlags preferences[] = {
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
  };
  for (VkMemoryPropertyFlags wanted : preferences) {
    if (std::optional<uint32_t> index = FindVulkanMemoryType(properties, type_bits, wanted)) {
      // Example: if type 0 is host-visible and coherent and type 1 is host-visible and cached, the
      // first search fails, the second picks 1, and coherent is false, so each copy needs an
      // invalidation.
      bool coherent = (properties.memoryTypes[*index].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
      return HostReadableMemoryType{*index, coherent};
    }
  }
  return std::nullopt;
}

}  // namespace tavrel
