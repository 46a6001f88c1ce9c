// One name the runtime resolves through xrGetInstanceProcAddr.
#pragma once

#include <openxr_compat.h>

#include <span>

namespace tavrel {

struct DispatchEntry {
  const char* name;
  PFN_xrVoidFunction function;
  // Extension that must be enabled on the instance passed in; null for none.
  const char* gate_extension;
  // The instance's API version must be at least 1.1.0.
  bool requires_api_1_1;
};

// Casts an entry function to the loader's generic function type.
template <typename Fn>
PFN_xrVoidFunction AsVoidFunction(Fn* function) {
  return reinterpret_cast<PFN_xrVoidFunction>(function);
}

// The entries each subsystem contributes; dispatch_table.cpp joins them.
std::span<const DispatchEntry> EntryLayerDispatchEntries();
std::span<const DispatchEntry> InstanceDispatchEntries();
std::span<const DispatchEntry> DebugUtilsDispatchEntries();
std::span<const DispatchEntry> GraphicsDispatchEntries();
std::span<const DispatchEntry> VulkanDispatchEntries();
std::span<const DispatchEntry> SessionDispatchEntries();
std::span<const DispatchEntry> FrameDispatchEntries();
std::span<const DispatchEntry> SwapchainDispatchEntries();
std::span<const DispatchEntry> SpaceDispatchEntries();
std::span<const DispatchEntry> ActionDispatchEntries();
std::span<const DispatchEntry> ActionSpaceDispatchEntries();
std::span<const DispatchEntry> HapticsDispatchEntries();
std::span<const DispatchEntry> InputSimulationDispatchEntries();
std::span<const DispatchEntry> HandTrackingDispatchEntries();
std::span<const DispatchEntry> VisibilityMaskDispatchEntries();

}  // namespace tavrel
