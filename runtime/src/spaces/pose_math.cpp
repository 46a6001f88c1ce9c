#include "spaces/pose_math.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace tavrel {
namespace {

glm::quat ToGlm(const XrQuaternionf& q) { return glm::quat(q.w, q.x, q.y, q.z); }
glm::vec3 ToGlm(const XrVector3f& v) { return glm::vec3(v.x, v.y, v.z); }
XrQuaternionf ToXr(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
XrVector3f ToXr(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// Conjugate over squared length: the inverse even of a non-unit quaternion.
glm::quat Inverse(const glm::quat& q) {
  float squared = glm::dot(q, q);
  if (!(squared > 0.0f)) return glm::quat(1, 0, 0, 0);
  return glm::conjugate(q) / squared;
}

glm::vec3 Rotate(const glm::quat& q, const glm::vec3& v) {
  // q v q*, valid for non-unit q scaled by |q|^2 -- the callers pass unit or
  // inverse-scaled quaternions, so use the sandwich product directly.
  glm::quat p(0.0f, v.x, v.y, v.z);
  glm::quat r = q * p * glm::conjugate(q);
  return glm::vec3(r.x, r.y, r.z);
}

}  // namespace

XrVector3f RotateVector(const XrQuaternionf& q, const XrVector3f& v) { return ToXr(Rotate(ToGlm(q), ToGlm(v))); }

XrPosef ComposePose(const XrPosef& a, const XrPosef& b) {
  glm::quat qa = ToGlm(a.orientation);
  XrPosef result;
  result.orientation = ToXr(qa * ToGlm(b.orientation));
  result.position = ToXr(ToGlm(a.position) + Rotate(qa, ToGlm(b.position)));
  return result;
}

XrPosef RelativePose(const XrPosef& base, const XrPosef& pose, bool normalise) {
  glm::quat inverse = Inverse(ToGlm(base.orientation));
  glm::vec3 delta = ToGlm(pose.position) - ToGlm(base.position);
  // For q^-1 = q*/|q|^2 the sandwich q^-1 v q gives v rotated and scaled by
  // 1/|q|^2, which is the inverse of the base's own rotate-and-scale.
  glm::quat p(0.0f, delta.x, delta.y, delta.z);
  glm::quat r = inverse * p * ToGlm(base.orientation);
  XrPosef result;
  result.position = {r.x, r.y, r.z};
  glm::quat orientation = inverse * ToGlm(pose.orientation);
  if (normalise) {
    float length = glm::length(orientation);
    orientation = (length > 0.0f && std::isfinite(length)) ? orientation / length : glm::quat(1, 0, 0, 0);
  }
  result.orientation = ToXr(orientation);
  return result;
}

bool IsValidPose(const XrPosef& pose, float tolerance) {
  const float values[7] = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w,
                           pose.position.x,    pose.position.y,    pose.position.z};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  const XrQuaternionf& q = pose.orientation;
  float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (!(squared > 0.0f) || !std::isfinite(squared)) return false;
  return std::fabs(std::sqrt(squared) - 1.0f) <= tolerance;
}

float AngleBetweenDegrees(const XrQuaternionf& a, const XrQuaternionf& b) {
  glm::quat qa = glm::normalize(ToGlm(a));
  glm::quat qb = glm::normalize(ToGlm(b));
  float d = std::min(1.0f, std::fabs(glm::dot(qa, qb)));
  return glm::degrees(2.0f * std::acos(d));
}

}  // namespace tavrel
