// The GraphicsContext of a session created with a Vulkan binding.
#pragma once

#include <openxr_compat.h>

#include "graphics/graphics_context.h"

namespace tavrel {

// Checks the binding's handles, makes sure the instance-level Vulkan
// functions are resolved and fills *context (API Vulkan, the process's
// device, no command queue, the binding's handles and indices).
// XR_ERROR_RUNTIME_FAILURE when the functions cannot be resolved,
// XR_ERROR_GRAPHICS_DEVICE_INVALID for a null device or physical device or a
// queue family the physical device does not have.
XrResult BuildVulkanGraphicsContext(const XrBaseInStructure* binding, qv::gpu::Device* device,
                                    GraphicsContext* context);

}  // namespace tavrel
