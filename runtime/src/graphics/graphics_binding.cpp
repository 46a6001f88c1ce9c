/*
 * Walks an OpenXR next chain for Metal and Vulkan bindings. For each binding it checks that the
 * extension is enabled and that the graphics requirements were queried.
 */
#include "graphics/graphics_binding.h"

#include <spdlog/spdlog.h>

#include "instance/instance.h"

namespace tavrel {

XrResult SelectGraphicsBinding(const Instance& instance, const void* next, SelectedGraphicsBinding* selected) {
  *selected = {};
  // Other structure types are skipped. A later binding of the same kind replaces an earlier one,
  // and any failed check returns at once, leaving earlier picks in selected.
  for (auto* item = static_cast<const XrBaseInStructure*>(next); item != nullptr; item = item->next) {
    if (item->type == XR_TYPE_GRAPHICS_BINDING_METAL_KHR) {
      const auto* metal = reinterpret_cast<const XrGraphicsBindingMetalKHR*>(item);
      if (!instance.IsExtensionEnabled("XR_KHR_metal_enable") || metal->commandQueue == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
      }
      if (!instance.HasQueriedMetalGraphicsRequirements()) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
      selected->metal = metal;
    } else if (item->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR) {
      if (!instance.IsExtensionEnabled("XR_KHR_vulkan_enable") &&
          !instance.IsExtensionEnabled("XR_KHR_vulkan_enable2")) {
        return XR_ERROR_VALIDATION_FAILURE;
      }
      if (!instance.HasQueriedVulkanGraphicsRequirements()) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
      selected->vulkan = item;
    }
  }
  // Vulkan takes precedence, so metal is cleared to leave only one binding set.
  if (selected->vulkan != nullptr) {
    selected->metal = nullptr;
    return XR_SUCCESS;
  }
  if (selected->metal != nullptr) return XR_SUCCESS;
  spdlog::error("Tavrel: No supported graphics binding provided");
  return XR_ERROR_GRAPHICS_DEVICE_INVALID;
}

}  // namespace tavrel
