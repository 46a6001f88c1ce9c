/*
 * Keeps the two streamed hands' joints under one mutex and answers pose and gesture queries from
 * them. Update is the only writer of joint positions: it copies the points of each hand set in the
 * mask, derives the palm joint, and keeps a hand tracked for the hold time after it was last seen,
 * while Forget drops tracked and fresh. Pose queries read the stored joints. The curl, grasp and
 * thumb queries advance per-hand smoothing or hysteresis state on every call, so how often they
 * are called shapes what they return. Calibrations are read before the lock is taken, and
 * diagnostics are sent after it is released.
 */
#include "input/tracked_hands.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "input/xr_glm.h"

namespace tavrel {
namespace {

using xr_glm::Q;
using xr_glm::V;
using xr_glm::X;

// The tracked hand's frame has +Y along the fingers and +Z out of the palm.
// The grip surface has -Z along the fingers and +X normal to the palm, away
// from it on the left hand and into it on the right.
glm::quat GripSurfaceTurn(bool left_hand) {
  // The sign is +1 for the left hand and -1 for the right, which flips the palm normal so that
  // grip +X points away from the left palm and into the right one.
  const float out = left_hand ? 1.0f : -1.0f;
  // The columns are the grip axes in hand coordinates: grip X = out times hand Z, grip Y = -out
  // times hand X, and grip Z = -hand Y, so grip -Z runs along the fingers. For either sign, X
  // cross Y gives (0,-1,0) = Z, so the matrix stays a proper rotation for quat_cast.
  const glm::mat3 axes(glm::vec3(0, 0, out), glm::vec3(-out, 0, 0), glm::vec3(0, -1, 0));
  return glm::quat_cast(axes);
}

// Index 0 is the left hand and any other index is the right, here and in Letter.
const char* Side(int hand) { return hand == 0 ? "left" : "right"; }
const char* Letter(int hand) { return hand == 0 ? "L" : "R"; }

}  // namespace

// An empty path takes the calibration's default constructor, so no empty path is ever passed on.
TrackedHands::TrackedHands(Settings settings) : settings_(std::move(settings)) {
  grip_calibration_ = settings_.grip_file.empty() ? std::make_unique<GripCalibration>()
                                                  : std::make_unique<GripCalibration>(settings_.grip_file);
  finger_calibration_ = settings_.fingers_file.empty() ? std::make_unique<FingerCalibration>()
                                                       : std::make_unique<FingerCalibration>(settings_.fingers_file);
}
TrackedHands::~TrackedHands() = default;

void TrackedHands::Update(const StreamedPoints& points, uint32_t mask, bool hands_mode, int64_t now_ns) {
  // The hold time is held in nanoseconds as a double, and the elapsed time is converted to double
  // before it is compared.
  const double hold_ns = settings_.tuning.hand_hold_seconds * 1e9;
  bool changed[2] = {false, false};
  bool tracked[2] = {false, false};
  {
    std::lock_guard lock(mutex_);
    for (int hand = 0; hand < 2; ++hand) {
      StreamingHandState& h = hands_[hand];
      const bool was_tracked = h.tracked;
      // Outside hands mode seen is cleared as well, so a later frame in hands mode without this
      // hand in the mask cannot keep it tracked through the hold.
      if (!hands_mode) {
        h.tracked = false;
        h.fresh = false;
        h.seen = false;
      } else if (mask & (1u << hand)) {
        h.tracked = true;
        h.fresh = true;
        h.seen = true;
        h.last_seen_ns = now_ns;
        // Joint 0 is the palm and is not streamed, so joint j reads the three floats starting at
        // (j-1)*3. For example, joint 1 reads floats 0..2 and joint 25 reads floats 72..74.
        for (int joint = 1; joint < XR_HAND_JOINT_COUNT_EXT; ++joint) {
          const float* p = &points[hand][(joint - 1) * 3];
          h.joints[joint] = {p[0], p[1], p[2]};
        }
        // The palm is the midpoint of the wrist and the middle metacarpal. A wrist at (0,0,0) and
        // a metacarpal at (0,0.06,0) give a palm at (0,0.03,0).
        glm::vec3 palm =
            0.5f * (V(h.joints[XR_HAND_JOINT_WRIST_EXT]) + V(h.joints[XR_HAND_JOINT_MIDDLE_METACARPAL_EXT]));
        h.joints[XR_HAND_JOINT_PALM_EXT] = X(palm);
      } else {
        // The joints keep their last values and fresh is left as it was. For example, with a 0.5 s
        // hold, a hand last seen 300 ms ago stays tracked and one last seen 600 ms ago is lost. A
        // hand never streamed (seen false) is never tracked here.
        h.tracked = h.seen && static_cast<double>(now_ns - h.last_seen_ns) < hold_ns;
      }
      // Only transitions are recorded, and the messages go out at the loop below after the lock is
      // released.
      changed[hand] = h.tracked != was_tracked;
      tracked[hand] = h.tracked;
    }
  }
  for (int hand = 0; hand < 2; ++hand) {
    if (changed[hand]) {
      settings_.diag_sink("kest-D98d hands", fmt::format("{} {}", Side(hand), tracked[hand] ? "TRACKED" : "lost"));
    }
  }
}

// seen and last_seen_ns survive, so a later Update in hands mode that lacks this hand can still
// report it tracked within the hold time.
void TrackedHands::Forget() {
  std::lock_guard lock(mutex_);
  for (StreamingHandState& h : hands_) {
    h.tracked = false;
    h.fresh = false;
  }
}

// hand indexes hands_ directly, so it must be 0 or 1; the same holds for every per-hand query.
bool TrackedHands::IsTracked(int hand) const {
  std::lock_guard lock(mutex_);
  return hands_[hand].tracked;
}

bool TrackedHands::IsFresh(int hand) const {
  std::lock_guard lock(mutex_);
  return hands_[hand].fresh;
}

XrQuaternionf TrackedHands::Orientation(int hand) const {
  std::lock_guard lock(mutex_);
  return TrackedHandOrientation(hands_[hand].joints, hand == 0);
}

// The stored joints are used whether or not the hand is still tracked.
XrPosef TrackedHands::ComponentPose(int hand, const std::string& component) const {
  std::lock_guard lock(mutex_);
  const HandJoints& j = hands_[hand].joints;
  XrPosef pose;
  pose.orientation = TrackedHandOrientation(j, hand == 0);
  // Only the grip surface is turned by GripSurfaceTurn; every other component keeps the tracked
  // hand orientation.
  if (component == "grip_surface/pose") {
    pose.orientation = X(glm::normalize(Q(pose.orientation) * GripSurfaceTurn(hand == 0)));
  }
  if (component == "poke_ext/pose") {
    pose.position = j[XR_HAND_JOINT_INDEX_TIP_EXT];
  } else if (component == "aim/pose") {
    pose.position = j[XR_HAND_JOINT_INDEX_PROXIMAL_EXT];
  } else if (component == "pinch_ext/pose") {
    pose.position = X(0.5f * (V(j[XR_HAND_JOINT_THUMB_TIP_EXT]) + V(j[XR_HAND_JOINT_INDEX_TIP_EXT])));
  } else {
    pose.position = j[XR_HAND_JOINT_PALM_EXT];
  }
  return pose;
}

bool TrackedHands::GetJointLocations(int hand, XrHandJointLocationEXT* joints) const {
  std::lock_guard lock(mutex_);
  if (!hands_[hand].tracked) return false;
  const XrQuaternionf orientation = TrackedHandOrientation(hands_[hand].joints, hand == 0);
  // Every joint reports the same whole-hand orientation and a fixed 0.01 m radius. The caller's
  // array must hold XR_HAND_JOINT_COUNT_EXT entries.
  for (uint32_t i = 0; i < XR_HAND_JOINT_COUNT_EXT; ++i) {
    joints[i].locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    joints[i].pose.orientation = orientation;
    joints[i].pose.position = hands_[hand].joints[i];
    joints[i].radius = 0.01f;
  }
  return true;
}

XrPosef TrackedHands::GripFromWrist(int hand, int64_t now_ns) {
  GripOffset offset = grip_calibration_->ForHand(hand);
  XrVector3f wrist;
  glm::quat orientation;
  bool log_due = false;
  {
    std::lock_guard lock(mutex_);
    wrist = hands_[hand].joints[XR_HAND_JOINT_WRIST_EXT];
    // The calibration rotation is applied on the right, so it acts in the hand's own frame.
    orientation = glm::normalize(Q(TrackedHandOrientation(hands_[hand].joints, hand == 0)) * Q(offset.rotation));
    // The log goes out at most once a second per hand. A stored time of zero means nothing was
    // logged yet, so the first call always logs.
    log_due = now_ns - grip_log_ns_[hand] >= 1'000'000'000LL || grip_log_ns_[hand] == 0;
    if (log_due) grip_log_ns_[hand] = now_ns;
  }
  // The translation is rotated by the combined orientation, so it is measured in the grip frame
  // from the wrist.
  XrPosef pose{X(orientation), X(V(wrist) + orientation * V(offset.translation))};
  if (log_due) {
    settings_.diag_sink("kest-D98g grip-from-wrist",
                        fmt::format("{} grip=wrist ({:.2f},{:.2f},{:.2f})", Letter(hand), wrist.x, wrist.y, wrist.z));
  }
  return pose;
}

float TrackedHands::IndexCurl(int hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::optional<std::string> line;
  float curl = 0.0f;
  {
    std::lock_guard lock(mutex_);
    StreamingHandState& h = hands_[hand];
    // A stale hand returns 0 without advancing the smoothing.
    if (!h.fresh) return 0.0f;
    float raw = std::clamp(RawIndexCurl(h.joints, tunables.index_gain), 0.0f, 1.0f);
    // This is exponential smoothing, advanced once per call. With smoothing 0.8, a previous value
    // of 0.5 and raw 1.0, the result is 0.8*0.5 + 0.2*1.0 = 0.6.
    h.smoothed_curl = tunables.smoothing * h.smoothed_curl + (1.0f - tunables.smoothing) * raw;
    // The query counter only advances while calibration logging is on, and every 90th query is
    // logged. The line reports the grasp and thumb state left by the latest GraspValue and
    // ThumbExtended calls.
    if (settings_.tuning.hand_calibration_log && ++h.curl_queries % 90 == 0) {
      ThumbShape thumb = MeasureThumb(h.joints);
      line = fmt::format("{} curlIdx={:.3f} grip={:.3f} tbend={:.3f} tuck={:.3f} thumbUp={}", Letter(hand),
                         h.smoothed_curl, h.smoothed_grasp, thumb.bend_cosine, thumb.tuck_distance,
                         h.thumb_extended ? 1 : 0);
    }
    curl = h.smoothed_curl;
  }
  if (line) settings_.diag_sink("kest-D98k7 curl", std::move(*line));
  return curl;
}

float TrackedHands::GraspValue(int hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::lock_guard lock(mutex_);
  StreamingHandState& h = hands_[hand];
  if (!h.fresh) return 0.0f;
  // This is the same smoothing as the curl, driven by the grasp gain and shared smoothing factor.
  float raw = std::clamp(RawGrasp(h.joints, tunables.grasp_gain), 0.0f, 1.0f);
  h.smoothed_grasp = tunables.smoothing * h.smoothed_grasp + (1.0f - tunables.smoothing) * raw;
  return h.smoothed_grasp;
}

float TrackedHands::PinchValue(int hand) const {
  std::lock_guard lock(mutex_);
  // Pinch needs only tracked, not fresh, and is returned unsmoothed.
  if (!hands_[hand].tracked) return 0.0f;
  return tavrel::PinchValue(hands_[hand].joints);
}

bool TrackedHands::ThumbExtended(int hand) {
  FingerTunables tunables = finger_calibration_->Get();
  std::lock_guard lock(mutex_);
  StreamingHandState& h = hands_[hand];
  if (!h.fresh) return false;
  // The previous state is passed in so that NextThumbExtended can hold it between calls. A stale
  // hand returns false but keeps its stored state.
  h.thumb_extended = NextThumbExtended(h.thumb_extended, MeasureThumb(h.joints), tunables);
  return h.thumb_extended;
}

}  // namespace tavrel
