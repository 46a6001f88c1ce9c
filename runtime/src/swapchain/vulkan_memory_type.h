// Choosing a Vulkan memory type for an allocation.
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/vulkan_api.h"

namespace tavrel {

// The lowest memory type allowed by type_bits whose flags include all of
// required; empty when there is none.
std::optional<uint32_t> FindVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t type_bits,
                                             VkMemoryPropertyFlags required);

// The first of the preference list that exists, with the flags it has.
struct HostReadableMemoryType {
  uint32_t index = 0;
  bool coherent = false;
};
std::optional<HostReadableMemoryType> FindHostReadableMemoryType(const VkPhysicalDeviceMemoryProperties& properties,
                                                                 uint32_t type_bits);

}  // namespace tavrel
