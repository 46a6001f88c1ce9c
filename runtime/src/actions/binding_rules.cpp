/*
 * Decides which interaction profiles and binding paths an instance accepts, and which sources each
 * action type can read. Each table entry's availability comes from the instance's API version and
 * enabled extensions. A binding is accepted when it splits into a top-level path and a component,
 * and the profile allows its user path. Its component must also appear in the profile's family,
 * own or 1.1-added lists, or be a hand component added instance-wide. Component entries match on
 * the full path or on an /input/ identifier alone.
 */
#include "actions/binding_rules.h"

#include "actions/interaction_profile_table.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// Compares packed versions, so any 1.1.x or later instance counts.
bool IsApi11(const Instance& instance) { return instance.ApiVersion() >= XR_MAKE_VERSION(1, 1, 0); }

// Values outside the handled cases fall through to false.
bool IsAvailable(const Instance& instance, ProfileAvailability availability) {
  switch (availability) {
    case ProfileAvailability::kCore10:
      return true;
    case ProfileAvailability::kCore11:
      return IsApi11(instance);
    case ProfileAvailability::kHandInteraction:
      return instance.IsExtensionEnabled("XR_EXT_hand_interaction");
    case ProfileAvailability::kTouchControllerPlus:
      return instance.IsExtensionEnabled("XR_META_touch_controller_plus");
  }
  return false;
}

const InteractionProfileDefinition* FindProfile(const Instance& instance, const std::string& profile) {
  for (const InteractionProfileDefinition& d : InteractionProfileDefinitions()) {
    // Stops at the first entry with a matching path. If that entry is unavailable, the result is
    // nullptr even when a later entry shares the path.
    if (profile == d.path) return IsAvailable(instance, d.availability) ? &d : nullptr;
  }
  return nullptr;
}

// Returns one bit per known user path and 0 for any other path, which then matches no profile's
// user mask.
uint8_t UserPathBit(const std::string& top_level) {
  if (top_level == "/user/hand/left") return kLeftHand;
  if (top_level == "/user/hand/right") return kRightHand;
  if (top_level == "/user/head") return kHead;
  if (top_level == "/user/gamepad") return kGamepad;
  return 0;
}

// Components that instance-wide additions give every profile with hands:
// the grip surface from 1.1, the palm pose that stands for it on 1.0, the
// pinch and poke poses of hand interaction.
bool IsAddedHandComponent(const Instance& instance, const std::string& subpath) {
  if (subpath == "/input/grip_surface/pose") return IsApi11(instance);
  if (subpath == "/input/palm_ext/pose") return instance.IsExtensionEnabled("XR_EXT_palm_pose");
  if (subpath == "/input/pinch_ext/pose" || subpath == "/input/poke_ext/pose") {
    return instance.IsExtensionEnabled("XR_EXT_hand_interaction");
  }
  return false;
}

// A path names a component exactly, or only its identifier
// ("/input/trigger" for "/input/trigger/value" and "/input/trigger/click").
bool NamesComponent(const std::string& subpath, const char* component) {
  const std::string full = component;
  if (subpath == full) return true;
  // The short form is allowed only for /input/ paths and must end at a slash in the full name. So
  // "/input/trigger" names "/input/trigger/value" but not "/input/trigger_left/value", and
  // "/output/haptic" names no longer path.
  return subpath.rfind("/input/", 0) == 0 && full.size() > subpath.size() &&
         full.compare(0, subpath.size(), subpath) == 0 && full[subpath.size()] == '/';
}

bool ProfileHas(const Instance& instance, const InteractionProfileDefinition& d, uint8_t user,
                const std::string& subpath) {
  // The 1.1 additions count only on a 1.1 instance; on 1.0 an empty span stands in their place.
  const std::span<const ProfileComponent> added = IsApi11(instance) ? d.added_in_1_1 : std::span<const ProfileComponent>{};
  for (auto list : {d.family, d.own, added}) {
    for (const ProfileComponent& c : list) {
      // The component must list the binding's user bit. A subpath listed only for the other hand
      // does not match.
      if ((c.users & user) != 0 && NamesComponent(subpath, c.subpath)) return true;
    }
  }
  return false;
}

enum class SourceKind { kPose, kVector, kScalar };

// Two-axis inputs are named by their identifier alone ("thumbstick",
// "trackpad", "thumbstick_left"); any other identifier stands for its
// click or value.
SourceKind KindOf(const std::string& component) {
  const size_t slash = component.find('/');
  if (slash == std::string::npos) {
    const bool two_axes = component.rfind("thumbstick", 0) == 0 || component.rfind("trackpad", 0) == 0;
    return two_axes ? SourceKind::kVector : SourceKind::kScalar;
  }
  // With a slash, only a trailing "pose" makes a pose. "thumbstick/x" and "trigger/value" are
  // scalars, which lets a vector's axes bind to float and boolean actions.
  return component.substr(slash + 1) == "pose" ? SourceKind::kPose : SourceKind::kScalar;
}

}  // namespace

bool CanReadAs(XrActionType type, const std::string& component, bool output) {
  // Outputs and vibration actions pair only with each other. An output with any other type, or a
  // vibration action on an input, is rejected.
  if (output || type == XR_ACTION_TYPE_VIBRATION_OUTPUT) return output && type == XR_ACTION_TYPE_VIBRATION_OUTPUT;
  const SourceKind kind = KindOf(component);
  switch (type) {
    case XR_ACTION_TYPE_POSE_INPUT:
      return kind == SourceKind::kPose;
    case XR_ACTION_TYPE_VECTOR2F_INPUT:
      return kind == SourceKind::kVector;
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
    case XR_ACTION_TYPE_FLOAT_INPUT:
      return kind == SourceKind::kScalar;
    // Any other action type is never bound.
    default:
      return false;
  }
}

std::vector<std::string> KnownInteractionProfiles(const Instance& instance) {
  std::vector<std::string> profiles;
  for (const InteractionProfileDefinition& d : InteractionProfileDefinitions()) {
    // The result follows the definition table's order.
    if (IsAvailable(instance, d.availability)) profiles.push_back(d.path);
  }
  return profiles;
}

bool IsKnownInteractionProfile(const Instance& instance, const std::string& profile) {
  return FindProfile(instance, profile) != nullptr;
}

std::optional<BindingParts> SplitBindingPath(const std::string& binding) {
  // /input/ is tried first, so a path containing both markers is split at /input/. Example:
  // "/user/hand/left/input/trigger/value" gives top level "/user/hand/left" and component
  // "trigger/value".
  for (const char* marker : {"/input/", "/output/"}) {
    size_t at = binding.find(marker);
    if (at == std::string::npos) continue;
    BindingParts parts;
    parts.top_level = binding.substr(0, at);
    parts.component = binding.substr(at + std::char_traits<char>::length(marker));
    // The marker's second character is 'o' only for "/output/".
    parts.output = marker[1] == 'o';
    return parts;
  }
  return std::nullopt;
}

std::string InputComponentOf(const std::string& path) {
  size_t at = path.find("/input/");
  // 7 is the length of "/input/".
  return at == std::string::npos ? std::string() : path.substr(at + 7);
}

bool IsBindingAccepted(const Instance& instance, const std::string& profile, const std::string& binding) {
  const InteractionProfileDefinition* definition = FindProfile(instance, profile);
  auto parts = SplitBindingPath(binding);
  // A path ending right after the marker, such as "/user/hand/left/input/", has an empty component
  // and is rejected.
  if (definition == nullptr || !parts || parts->component.empty()) return false;
  const uint8_t user = UserPathBit(parts->top_level);
  if ((definition->users & user) == 0) return false;
  // The subpath keeps its leading /input/ or /output/, e.g. "/input/trigger/value", the form the
  // component checks compare against.
  const std::string subpath = binding.substr(parts->top_level.size());
  if (ProfileHas(instance, *definition, user, subpath)) return true;
  // Instance-wide hand components apply only when both the profile and the binding's user path
  // include a hand.
  return (definition->users & kBothHands) != 0 && (user & kBothHands) != 0 && IsAddedHandComponent(instance, subpath);
}

}  // namespace tavrel
