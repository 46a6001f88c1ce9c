// The changes the runtime makes to an application's Vulkan instance and
// device create infos before creating them on its behalf.
#pragma once

#include <string>
#include <vector>

#include "graphics/vulkan_api.h"

namespace tavrel {

inline constexpr const char* kPortabilityEnumerationExtension = "VK_KHR_portability_enumeration";
inline constexpr const char* kPortabilitySubsetExtension = "VK_KHR_portability_subset";

// A copy of a create info's extension-name list that can grow.
std::vector<const char*> CopyExtensionNames(uint32_t count, const char* const* names);
bool ContainsExtension(const std::vector<const char*>& names, const char* name);
// Appends name unless it is already there.
void AppendExtensionOnce(std::vector<const char*>& names, const char* name);

// With the loader offering portability enumeration (from the instance
// extensions enumerated with no layer): the enumerate-portability flag is set
// and the extension added. Otherwise flags and list stay as given.
void ApplyInstancePortabilityRule(const std::vector<std::string>& loader_extensions, VkInstanceCreateFlags* flags,
                                  std::vector<const char*>& names);

// Device extensions the runtime adds: the portability subset, only when the
// physical device offers it (a device that offers it must have it enabled).
// No Metal export: Linux copies released images instead.
void ApplyDeviceExtensionRule(const std::vector<std::string>& device_extensions, std::vector<const char*>& names);

}  // namespace tavrel
