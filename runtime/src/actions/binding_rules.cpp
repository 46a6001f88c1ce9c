#include "actions/binding_rules.h"

#include <algorithm>
#include <array>

#include "input/input_manager.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

constexpr std::array kAlwaysKnown = {
    "/interaction_profiles/khr/simple_controller",      "/interaction_profiles/google/daydream_controller",
    "/interaction_profiles/htc/vive_controller",        "/interaction_profiles/htc/vive_pro",
    "/interaction_profiles/microsoft/motion_controller", "/interaction_profiles/microsoft/xbox_controller",
    "/interaction_profiles/oculus/go_controller",       "/interaction_profiles/oculus/touch_controller",
    "/interaction_profiles/valve/index_controller",
};

constexpr std::array kKnownFromApi11 = {
    "/interaction_profiles/bytedance/pico_neo3_controller",
    "/interaction_profiles/bytedance/pico4_controller",
    "/interaction_profiles/bytedance/pico_g3_controller",
    "/interaction_profiles/hp/mixed_reality_controller",
    "/interaction_profiles/htc/vive_cosmos_controller",
    "/interaction_profiles/htc/vive_focus3_controller",
    "/interaction_profiles/meta/touch_controller_rift_cv1",
    "/interaction_profiles/meta/touch_controller_quest_1_rift_s",
    "/interaction_profiles/meta/touch_controller_quest_2",
    "/interaction_profiles/meta/touch_plus_controller",
    "/interaction_profiles/meta/touch_pro_controller",
    "/interaction_profiles/ml/ml2_controller",
    "/interaction_profiles/samsung/odyssey_controller",
};

constexpr std::array kHandInteractionProfileComponents = {
    "aim/pose",           "grip/pose",          "grip_surface/pose",          "pinch_ext/pose",
    "pinch_ext/value",    "pinch_ext/ready_ext", "poke_ext/pose",             "grasp_ext/ready_ext",
    "grasp_ext/value",    "aim_activate_ext/ready_ext", "aim_activate_ext/value",
};

constexpr std::array kHandInteractionOnly = {
    "pinch_ext/pose",      "pinch_ext/value", "pinch_ext/ready_ext",        "poke_ext/pose",
    "grasp_ext/ready_ext", "grasp_ext/value", "aim_activate_ext/ready_ext", "aim_activate_ext/value",
};

template <size_t N>
bool In(const std::array<const char*, N>& list, const std::string& value) {
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsApi11(const Instance& instance) { return instance.ApiVersion() >= XR_MAKE_VERSION(1, 1, 0); }

}  // namespace

std::vector<std::string> KnownInteractionProfiles(const Instance& instance) {
  std::vector<std::string> profiles(kAlwaysKnown.begin(), kAlwaysKnown.end());
  if (instance.IsExtensionEnabled("XR_EXT_hand_interaction")) profiles.push_back(InputManager::kHandInteractionProfile);
  if (instance.IsExtensionEnabled("XR_META_touch_controller_plus")) {
    profiles.push_back("/interaction_profiles/meta/touch_controller_plus");
  }
  if (IsApi11(instance)) profiles.insert(profiles.end(), kKnownFromApi11.begin(), kKnownFromApi11.end());
  return profiles;
}

bool IsKnownInteractionProfile(const Instance& instance, const std::string& profile) {
  auto profiles = KnownInteractionProfiles(instance);
  return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

std::optional<BindingParts> SplitBindingPath(const std::string& binding) {
  for (const char* marker : {"/input/", "/output/"}) {
    size_t at = binding.find(marker);
    if (at == std::string::npos) continue;
    BindingParts parts;
    parts.top_level = binding.substr(0, at);
    parts.component = binding.substr(at + std::char_traits<char>::length(marker));
    parts.output = marker[1] == 'o';
    return parts;
  }
  return std::nullopt;
}

std::string InputComponentOf(const std::string& path) {
  size_t at = path.find("/input/");
  return at == std::string::npos ? std::string() : path.substr(at + 7);
}

bool IsBindingAccepted(const Instance& instance, const std::string& profile, const std::string& binding) {
  auto parts = SplitBindingPath(binding);
  if (!parts || parts->component.empty()) return false;
  const std::string& top = parts->top_level;
  const bool hand_path = top == "/user/hand/left" || top == "/user/hand/right";
  if (!hand_path && top != "/user/head" && top != "/user/gamepad") return false;
  const std::string& c = parts->component;
  if (c == "haptic") return parts->output && binding == top + "/output/haptic";
  if (std::count(c.begin(), c.end(), '/') > 1) return false;
  if (binding.find("/dpad_") != std::string::npos) return false;
  if (EndsWith(c, "/proximity_fb") || c == "palm_ext/pose") return false;
  if ((c == "trigger/proximity" || c == "thumb_resting_surfaces/proximity" || c == "grip_surface/pose") &&
      !IsApi11(instance)) {
    return false;
  }
  if (In(kHandInteractionOnly, c) && (!hand_path || !instance.IsExtensionEnabled("XR_EXT_hand_interaction"))) {
    return false;
  }
  if (profile == InputManager::kHandInteractionProfile && (!hand_path || !In(kHandInteractionProfileComponents, c))) {
    return false;
  }
  return true;
}

}  // namespace tavrel
