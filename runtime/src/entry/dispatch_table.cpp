/*
 * Resolves OpenXR function names for the loader. DispatchTable joins every subsystem's entries
 * once, FindDispatchEntry scans the table by name, and TavGetInstanceProcAddr applies the
 * per-instance version and extension gates before returning the pointer.
 */
#include "entry/dispatch_table.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstring>

#include "entry/instance_base.h"
#include "entry/runtime.h"

namespace tavrel {
namespace {

std::atomic<bool> g_fov_probe_logged{false};

void LogFoveationProbeOnce(const char* name) {
  if (std::strstr(name, "Foveation") == nullptr && std::strstr(name, "SwapchainFB") == nullptr) return;
  // exchange makes the log line fire once per process, for the first name containing either
  // substring, even across threads.
  if (g_fov_probe_logged.exchange(true)) return;
  spdlog::info(
      "[Server] kest-9d-fovprobe: UE requested foveation function '{}' — UE path DOES probe FB foveation. Worth wiring "
      "XR_FB_foveation + Metal rate maps.",
      name);
}

}  // namespace

const std::vector<DispatchEntry>& DispatchTable() {
  // New subsystems add their span here.
  static const std::vector<DispatchEntry> table = [] {
    std::vector<DispatchEntry> all;
    for (auto part : {EntryLayerDispatchEntries(), InstanceDispatchEntries(), DebugUtilsDispatchEntries(),
                      GraphicsDispatchEntries(), VulkanDispatchEntries(), SessionDispatchEntries(), FrameDispatchEntries(),
                      SwapchainDispatchEntries(), SpaceDispatchEntries(), ActionDispatchEntries(),
                      ActionSpaceDispatchEntries(), HapticsDispatchEntries(), InputSimulationDispatchEntries(),
                      HandTrackingDispatchEntries(), VisibilityMaskDispatchEntries()}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }();
  return table;
}

const DispatchEntry* FindDispatchEntry(const char* name) {
  for (const DispatchEntry& entry : DispatchTable()) {
    // The scan is linear; if two subsystems list the same name, the earlier one in table order
    // wins.
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

XrResult TavGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  try {
    // After the argument check the output is set to null first, so every later failure hands back
    // a null pointer.
    if (name == nullptr || function == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *function = nullptr;
    LogFoveationProbeOnce(name);
    const DispatchEntry* entry = FindDispatchEntry(name);
    // With no instance the gates are skipped and any known name resolves, so global functions can
    // be fetched before an instance exists.
    if (instance != XR_NULL_HANDLE) {
      InstanceBase* owner = Runtime::FromHandle<InstanceBase>(instance);
      if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
      if (entry != nullptr) {
        if (entry->requires_api_1_1 && owner->ApiVersion() < XR_MAKE_VERSION(1, 1, 0)) {
          return XR_ERROR_FUNCTION_UNSUPPORTED;
        }
        if (entry->gate_extension != nullptr && !owner->IsExtensionEnabled(entry->gate_extension)) {
          return XR_ERROR_FUNCTION_UNSUPPORTED;
        }
      }
    }
    // Unknown names log a warning on every request and leave the output pointer null.
    if (entry == nullptr) {
      spdlog::warn("Tavrel: Unsupported function requested: {}", name);
      return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    *function = entry->function;
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

}  // namespace tavrel
