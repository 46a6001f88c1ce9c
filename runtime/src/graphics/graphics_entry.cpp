// Entry functions of the Metal graphics binding.
#include <spdlog/spdlog.h>

#include "entry/dispatch_entry.h"
#include "entry/runtime.h"
#include "graphics/gpu_device.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// Only system id 1 is accepted. The instance is marked as queried only after the device exists,
// and SelectGraphicsBinding requires that mark before it accepts a Metal binding.
XRAPI_ATTR XrResult XRAPI_CALL TavGetMetalGraphicsRequirementsKHR(XrInstance instance, XrSystemId system_id,
                                                                   XrGraphicsRequirementsMetalKHR* requirements) {
  // Exceptions become XR_ERROR_RUNTIME_FAILURE so that none crosses the C entry point.
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (system_id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (requirements == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    qv::gpu::Device* device = EnsureMetalDevice();
    if (device == nullptr) {
      spdlog::error("Tavrel: Failed to create Metal device");
      return XR_ERROR_RUNTIME_FAILURE;
    }
    requirements->type = XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR;
    requirements->metalDevice = device;
    owner->MarkMetalGraphicsRequirementsQueried();
    spdlog::info("Tavrel: Metal graphics requirements provided");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Both names resolve to the same function and are tied to XR_KHR_metal_enable.
const DispatchEntry kEntries[] = {
    {"xrGetMetalGraphicsRequirementsKHR", AsVoidFunction(&TavGetMetalGraphicsRequirementsKHR), "XR_KHR_metal_enable",
     false},
    {"xrGetMetalGraphicsRequirementsKHRX2", AsVoidFunction(&TavGetMetalGraphicsRequirementsKHR),
     "XR_KHR_metal_enable", false},
};

}  // namespace

// A view of the static table, which lives for the whole program, so the span never dangles.
std::span<const DispatchEntry> GraphicsDispatchEntries() { return kEntries; }

}  // namespace tavrel
