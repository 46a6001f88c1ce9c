// The kinds of object that carry an OpenXR handle.
#pragma once

namespace tavrel {

enum class ObjectKind : int {
  Instance,
  Session,
  Swapchain,
  Space,
  ActionSetState,
  ActionState,
  HandTracker,
  DebugUtilsMessengerState,
};

}  // namespace tavrel
