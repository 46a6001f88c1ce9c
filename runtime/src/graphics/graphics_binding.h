// Choosing the graphics binding from a session create-info's next chain.
#pragma once

#include <openxr_compat.h>

namespace tavrel {

class Instance;

struct SelectedGraphicsBinding {
  // Exactly one is set after a successful selection.
  const XrGraphicsBindingMetalKHR* metal = nullptr;
  const XrBaseInStructure* vulkan = nullptr;  // an XrGraphicsBindingVulkanKHR
};

// Walks the chain; a Vulkan binding wins when both are present. The Vulkan
// instance-dispatch check happens at session creation.
XrResult SelectGraphicsBinding(const Instance& instance, const void* next, SelectedGraphicsBinding* selected);

}  // namespace tavrel
