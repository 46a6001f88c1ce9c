// The interaction profiles OpenXR 1.1 defines for the extensions this
// runtime offers, with the top-level paths and input and output paths of
// each.
#pragma once

#include <cstdint>
#include <span>

namespace tavrel {

// Top-level user paths as bits.
enum UserPathBits : uint8_t {
  kLeftHand = 1,
  kRightHand = 2,
  kBothHands = kLeftHand | kRightHand,
  kHead = 4,
  kGamepad = 8,
};

struct ProfileComponent {
  const char* subpath;  // "/input/trigger/value", "/output/haptic"
  uint8_t users;        // the top-level paths that have it
};

// What an instance needs before a profile (or an added component) exists.
enum class ProfileAvailability : uint8_t {
  kCore10,          // every instance
  kCore11,          // API version 1.1 or newer
  kHandInteraction,  // XR_EXT_hand_interaction enabled
  kTouchControllerPlus,  // XR_META_touch_controller_plus enabled
};

struct InteractionProfileDefinition {
  const char* path;
  ProfileAvailability availability;
  uint8_t users;
  // The components are the shared list of a family of controllers plus the
  // profile's own.
  std::span<const ProfileComponent> family;
  std::span<const ProfileComponent> own;
  // What OpenXR 1.1 adds to a profile of 1.0, on 1.1 instances only.
  std::span<const ProfileComponent> added_in_1_1{};
};

std::span<const InteractionProfileDefinition> InteractionProfileDefinitions();

}  // namespace tavrel
