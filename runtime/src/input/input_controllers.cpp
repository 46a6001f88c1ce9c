// InputManager: controllers and tracked hands following the stream.
#include <algorithm>

#include "input/input_manager.h"

namespace tavrel {

void InputManager::RefreshStreamingControllers() {
  // The history is pulled even when no sample follows, so scope-time lookups see every sample
  // already read.
  PullTrackingHistory();
  TrackingSample sample;
  // Without a sample the controller poses keep their last values.
  if (link_.Fetch(&sample) == InputDiagnostics::SampleSource::None) return;
  controllers_.ApplyPoses(sample, NowNs());
}

double InputManager::ControllerHorizonMs() const {
  // A fixed horizon wins; before any engine hold is measured, 120 ms is used; otherwise downstream
  // 30 ms plus a 12.5 ms hold gives 42.5 ms.
  if (settings_.tuning.fixed_horizon_ms) return *settings_.tuning.fixed_horizon_ms;
  const double hold = head_.EngineHoldMs();
  if (hold == 0.0) return 120.0;
  return settings_.tuning.downstream_ms + hold;
}

bool InputManager::IsControllerActive(Hand hand) const { return controllers_.IsActive(hand); }

bool InputManager::IsControllerPositionFresh(Hand hand) const { return controllers_.IsPositionFresh(hand); }

bool InputManager::IsControllerTracked(Hand hand) const { return controllers_.IsTracked(hand); }

bool InputManager::IsHandsMode() const { return controllers_.IsHandsMode(); }

bool InputManager::HandTrackedWhileAttached(Hand hand) const { return link_.IsAttached() && hands_.IsTracked(hand); }

bool InputManager::IsHandTrackingActive(Hand hand) const { return HandTrackedWhileAttached(hand); }

bool InputManager::IsHandFresh(Hand hand) const { return hands_.IsFresh(hand); }

bool InputManager::IsHandInputEngaged(Hand hand) const {
  // Hand input needs a fresh hand and an inactive controller, where HandTrackedWhileAttached needs
  // only tracking.
  return link_.IsAttached() && !controllers_.IsActive(hand) && hands_.IsFresh(hand);
}

XrQuaternionf InputManager::GetTrackedHandOrientation(Hand hand) const { return hands_.Orientation(hand); }

XrPosef InputManager::GetTrackedHandPose(Hand hand, const std::string& component) {
  if (!HandTrackedWhileAttached(hand)) return GetControllerPose(hand);
  return hands_.ComponentPose(hand, component);
}

bool InputManager::GetHandJointLocations(Hand hand, XrHandJointLocationEXT* joints, uint32_t count) const {
  // Fewer than XR_HAND_JOINT_COUNT_EXT entries, a null array or no receiver return false before
  // anything is written.
  if (joints == nullptr || count < XR_HAND_JOINT_COUNT_EXT) return false;
  if (!link_.IsAttached()) return false;
  return hands_.GetJointLocations(hand, joints);
}

std::optional<PoseAtTime> InputManager::ControllerAtScopeTime(Hand hand) {
  if (!controllers_.IsActive(hand)) return std::nullopt;
  return AtScopeTime(hand == Left ? TrackingHistory::Body::LeftController : TrackingHistory::Body::RightController);
}

XrPosef InputManager::GetControllerPose(Hand hand) {
  const int64_t now = NowNs();
  const ControllerTracking::MotionSnapshot snapshot = controllers_.Motion(hand, now);
  const bool attached = link_.IsAttached();
  // The order of sources: the tracked hand's grip for an inactive controller, then the history at
  // scope time, then prediction.
  if (!snapshot.active && attached && hands_.IsTracked(hand)) return hands_.GripFromWrist(hand, NowNs());
  if (const auto at = ControllerAtScopeTime(hand)) return at->pose;
  // Seconds ahead are the horizon plus the snapshot's age capped at 0.1 s: 42.5 ms with an age of
  // 0.03 s gives 0.0725 s, and an age of 0.4 s gives 0.1425 s.
  const double horizon = ControllerHorizonMs() / 1000.0 + std::min(snapshot.age_seconds, 0.1);
  return controllers_.PredictAndFilter(hand, snapshot, horizon, attached, now);
}

}  // namespace tavrel
