/*
 * Computes a hand's orientation and gesture values from joint positions. Each gesture maps a
 * joint-to-joint distance in metres linearly between a closed length and an open length, then
 * clamps the result to 0 to 1. The orientation is an orthonormal basis built from the
 * wrist-to-palm direction and the knuckle line, with fallback axes for degenerate joints. The
 * thumb state uses two thresholds, so the caller must feed back the previous answer.
 */
#include "input/hand_gestures.h"

#include <algorithm>
#include <cmath>

#include "input/xr_glm.h"

namespace tavrel {
namespace {

using xr_glm::V;

float Distance(const HandJoints& joints, XrHandJointEXT a, XrHandJointEXT b) {
  return glm::length(V(joints[a]) - V(joints[b]));
}

glm::vec3 NormalisedOr(glm::vec3 v, glm::vec3 fallback, float min_length) {
  float length = glm::length(v);
  // Vectors that are too short or not finite take the given fallback direction instead of being
  // divided by a near-zero length.
  return (length >= min_length && std::isfinite(length)) ? v / length : fallback;
}

float FingerCurl(const HandJoints& joints, XrHandJointEXT tip, XrHandJointEXT proximal, float d0, float span) {
  // Curl is 1 with the tip at d0 or closer and 0 at d0 + span or farther. For example, a middle
  // finger at 0.089 m gives 1 - 0.026 / 0.052 = 0.5.
  return 1.0f - std::clamp((Distance(joints, tip, proximal) - d0) / span, 0.0f, 1.0f);
}

}  // namespace

XrQuaternionf TrackedHandOrientation(const HandJoints& joints, bool left_hand) {
  glm::vec3 forward = NormalisedOr(V(joints[XR_HAND_JOINT_PALM_EXT]) - V(joints[XR_HAND_JOINT_WRIST_EXT]),
                                   {0, 1, 0}, 1e-3f);
  glm::vec3 lateral = NormalisedOr(
      V(joints[XR_HAND_JOINT_INDEX_METACARPAL_EXT]) - V(joints[XR_HAND_JOINT_LITTLE_METACARPAL_EXT]), {1, 0, 0},
      1e-3f);
  // For the left hand the knuckle direction is reversed before the cross products, which turns its
  // normal and side axes round.
  if (left_hand) lateral = -lateral;
  glm::vec3 normal = NormalisedOr(glm::cross(lateral, forward), {0, 0, -1}, 1e-6f);
  // Side is rebuilt from forward and normal, so the three columns are orthonormal even when the
  // knuckle line is not perpendicular to forward.
  glm::vec3 side = NormalisedOr(glm::cross(forward, normal), {1, 0, 0}, 1e-6f);
  glm::quat q = glm::quat_cast(glm::mat3(side, forward, normal));
  float length = glm::length(q);
  if (!(length > 0.0f) || !std::isfinite(length)) return {0, 0, 0, 1};
  q /= length;
  return {q.x, q.y, q.z, q.w};
}

float RawIndexCurl(const HandJoints& joints, float gain) {
  float extension =
      (Distance(joints, XR_HAND_JOINT_INDEX_TIP_EXT, XR_HAND_JOINT_INDEX_PROXIMAL_EXT) - 0.057f) / 0.048f;
  // The gain scales after the clamp, so a gain above 1 can give values above 1. For example, a tip
  // 0.081 m from the proximal joint gives 0.5 at gain 1.
  return gain * (1.0f - std::clamp(extension, 0.0f, 1.0f));
}

float RawGrasp(const HandJoints& joints, float gain) {
  float middle = FingerCurl(joints, XR_HAND_JOINT_MIDDLE_TIP_EXT, XR_HAND_JOINT_MIDDLE_PROXIMAL_EXT, 0.063f, 0.052f);
  float ring = FingerCurl(joints, XR_HAND_JOINT_RING_TIP_EXT, XR_HAND_JOINT_RING_PROXIMAL_EXT, 0.055f, 0.045f);
  float little = FingerCurl(joints, XR_HAND_JOINT_LITTLE_TIP_EXT, XR_HAND_JOINT_LITTLE_PROXIMAL_EXT, 0.046f, 0.036f);
  // Grasp averages the three outer fingers' curls, each with its own rest length and span.
  return gain * (middle + ring + little) / 3.0f;
}

float PinchValue(const HandJoints& joints) {
  float gap = Distance(joints, XR_HAND_JOINT_THUMB_TIP_EXT, XR_HAND_JOINT_INDEX_TIP_EXT);
  // For example, tips 4 cm apart give 1 - 0.025 / 0.05 = 0.5.
  return 1.0f - std::clamp((gap - 0.015f) / 0.05f, 0.0f, 1.0f);
}

ThumbShape MeasureThumb(const HandJoints& joints) {
  ThumbShape thumb;
  glm::vec3 joint = V(joints[XR_HAND_JOINT_THUMB_PROXIMAL_EXT]);
  glm::vec3 to_base = V(joints[XR_HAND_JOINT_THUMB_METACARPAL_EXT]) - joint;
  glm::vec3 to_tip = V(joints[XR_HAND_JOINT_THUMB_TIP_EXT]) - joint;
  float a = glm::length(to_base), b = glm::length(to_tip);
  // A thumb segment shorter than 0.01 mm counts as straight (cosine -1).
  thumb.bend_cosine = (a < 1e-5f || b < 1e-5f) ? -1.0f : glm::dot(to_base, to_tip) / (a * b);
  thumb.tuck_distance = Distance(joints, XR_HAND_JOINT_THUMB_TIP_EXT, XR_HAND_JOINT_INDEX_PROXIMAL_EXT);
  return thumb;
}

bool NextThumbExtended(bool previous, const ThumbShape& thumb, const FingerTunables& tunables) {
  // Extended needs a bend cosine below thumb_extend and the tip more than 8.5 cm from the index
  // base. Release needs a cosine above thumb_release or the tip closer than 7.2 cm. Anything in
  // between keeps the previous answer.
  if (thumb.bend_cosine < tunables.thumb_extend && thumb.tuck_distance > 0.085f) return true;
  if (thumb.bend_cosine > tunables.thumb_release || thumb.tuck_distance < 0.072f) return false;
  return previous;
}

}  // namespace tavrel
