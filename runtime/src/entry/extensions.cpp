/*
 * Builds the list of instance extensions the runtime offers, with their spec versions. The depth
 * and foveation extensions are added only when their tunables are switched on. The alternate metal
 * extension name is mapped to the ratified one so both are treated as one extension.
 */
#include "entry/extensions.h"

#include <cstdlib>
#include <cstring>

#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// Only the first character counts: "1" or "10" enables, while an unset value or "0" does not.
bool EnvStartsWithOne(const char* name) {
  const char* value = qv::tunables::Text(name);
  return value != nullptr && value[0] == '1';
}

}  // namespace

std::vector<ExtensionInfo> GetSupportedExtensionInfos() {
  std::vector<ExtensionInfo> list = {
      {"XR_KHR_metal_enable", 3},
      {"XR_KHRX2_metal_enable", 3},
      {"XR_EXT_hand_tracking", 4},
      {"XR_EXT_conformance_automation", 3},
      {"XR_EXT_hand_interaction", 2},
      {"XR_EXT_debug_utils", 5},
      {"XR_META_touch_controller_plus", 1},
  };
  if (EnvStartsWithOne("KEST_ENABLE_DEPTH_EXT")) list.push_back({"XR_KHR_composition_layer_depth", 6});
  if (EnvStartsWithOne("KEST_ENABLE_FOVEATION_EXT")) {
    list.push_back({"XR_FB_swapchain_update_state", 3});
    list.push_back({"XR_FB_foveation", 1});
    list.push_back({"XR_FB_foveation_configuration", 1});
  }
  list.push_back({"XR_KHR_vulkan_enable", 10});
  list.push_back({"XR_KHR_vulkan_enable2", 4});
  list.push_back({"XR_EXT_local_floor", 1});
  list.push_back({"XR_EXT_palm_pose", 3});
  list.push_back({"XR_KHR_visibility_mask", 2});
  list.push_back({"XR_KHR_composition_layer_cylinder", 4});
  return list;
}

const char* CanonicalExtensionName(const char* name) {
  // A null name is passed through unchanged, as is any name other than the alias.
  if (name != nullptr && std::strcmp(name, "XR_KHRX2_metal_enable") == 0) return "XR_KHR_metal_enable";
  return name;
}

}  // namespace tavrel
