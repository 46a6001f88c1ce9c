/*
 * Keeps the latest head sample under one mutex and builds eye views from it. ApplySample stores
 * the pose, IPD and field of view, and latches the first sample's height. GetEyeViews reads these
 * values and advances the projection jitter once per new tracking sequence. It puts a single view
 * at the head, or offsets the first view and each later one by half the IPD along the head's x
 * axis, with the second field of view mirrored from the first. Without an attached source or a
 * usable streamed field of view, every view gets the configured default from DefaultFov.
 */
#include "input/head_tracking.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <numbers>

namespace tavrel {
namespace {

constexpr float kDefaultIpd = 0.063f;

bool IsUsableFov(const XrFovf& fov) {
  // A usable field of view opens to all four sides. The initial all-zero value fails this test, so
  // the default is used until a sample arrives.
  return fov.angleLeft < 0.0f && fov.angleRight > 0.0f && fov.angleUp > 0.0f && fov.angleDown < 0.0f;
}

// Expects a unit quaternion; its only caller passes orientations that are already normalised.
XrVector3f Rotate(const XrQuaternionf& q, const XrVector3f& v) {
  // v + 2 w (u x v) + 2 u x (u x v), with u the vector part.
  float ux = q.x, uy = q.y, uz = q.z, w = q.w;
  float cx = uy * v.z - uz * v.y, cy = uz * v.x - ux * v.z, cz = ux * v.y - uy * v.x;
  float ccx = uy * cz - uz * cy, ccy = uz * cx - ux * cz, ccz = ux * cy - uy * cx;
  return {v.x + 2.0f * (w * cx + ccx), v.y + 2.0f * (w * cy + ccy), v.z + 2.0f * (w * cz + ccz)};
}

XrQuaternionf NormalisedOrIdentity(const XrQuaternionf& q) {
  float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A zero or NaN length gives identity, because the negated comparison also catches NaN.
  if (!(length > 1e-6f)) return {0, 0, 0, 1};
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

}  // namespace

HeadTracking::HeadTracking(Settings settings) : settings_(std::move(settings)) { default_fov_ = DefaultFov(); }

void HeadTracking::ApplySample(const TrackingSample& sample) {
  bool captured_now = false;
  float eye_height = 0.0f;
  {
    std::lock_guard lock(mutex_);
    position_ = sample.head_position;
    // Only the first sample sets the eye height; later samples never move the LOCAL origin.
    if (!eye_height_captured_) {
      eye_height_captured_ = true;
      eye_height_ = sample.head_position.y;
      captured_now = true;
    }
    eye_height = eye_height_;
    orientation_ = NormalisedOrIdentity(sample.head_orientation);
    streamed_ipd_ = sample.ipd;
    streamed_fov_ = sample.fov;
  }
  // The log line is written after the lock is released.
  if (captured_now) {
    spdlog::info(
        "[ServerBuild] kest-vr4-stage: LOCAL origin captured at eye level y={:.2f}m (STAGE/LOCAL_FLOOR remain "
        "floor-relative passthrough)",
        eye_height);
  }
}

XrQuaternionf HeadTracking::Rotation() const {
  std::lock_guard lock(mutex_);
  return orientation_;
}

XrPosef HeadTracking::Pose() const {
  std::lock_guard lock(mutex_);
  return XrPosef{orientation_, position_};
}

XrFovf HeadTracking::DefaultFov() const {
  // Without a callback the default is 100 degrees vertically. The horizontal half-angle's tangent
  // is widened by 1.0625, so 100 degrees gives 50 degrees up and down and about 51.7 degrees left
  // and right.
  uint32_t degrees = settings_.default_fov_degrees ? settings_.default_fov_degrees() : 100;
  float h = static_cast<float>(degrees) * 0.5f * std::numbers::pi_v<float> / 180.0f;
  float w = std::atan(std::tan(h) * 1.0625f);
  return XrFovf{-w, w, h, -h};
}

void HeadTracking::StepJitterLocked(uint64_t sequence) {
  // Calls with an unchanged sequence keep the same offset, so every view built from one tracking
  // sample shares one jitter.
  if (jitter_sequence_seen_ && sequence == last_jitter_sequence_) return;
  jitter_sequence_seen_ = true;
  last_jitter_sequence_ = sequence;
  // The counter is 16 bits and wraps to 0 after 65535.
  ++jitter_counter_;
  JitterOffset offset = JitterForCounter(settings_.jitter, jitter_counter_);
  jitter_x_ = offset.x;
  jitter_y_ = offset.y;
}

XrFovf HeadTracking::JitteredFov(const XrFovf& fov) const {
  // Jitter is skipped when the strength is not positive or a render dimension is zero, which would
  // otherwise be a divisor.
  if (settings_.jitter.strength <= 0.0f || settings_.render_width == 0 || settings_.render_height == 0) return fov;
  float tl = std::tan(fov.angleLeft), tr = std::tan(fov.angleRight);
  float tu = std::tan(fov.angleUp), td = std::tan(fov.angleDown);
  // Dividing the tangent span by the width gives one pixel's size in tangent space. Both edges
  // shift by the same amount, so the field keeps its tangent width.
  float dx = jitter_x_ * (tr - tl) / static_cast<float>(settings_.render_width);
  float dy = jitter_y_ * (tu - td) / static_cast<float>(settings_.render_height);
  return XrFovf{std::atan(tl + dx), std::atan(tr + dx), std::atan(tu + dy), std::atan(td + dy)};
}

void HeadTracking::GetEyeViews(XrView* views, uint32_t count, std::optional<uint64_t> sequence, const XrPosef* head) {
  if (count == 0 || views == nullptr) return;
  const bool attached = sequence.has_value();
  // The fallback is built only while no streamed field of view exists, and
  // outside the lock since it reads the configuration.
  bool need_fallback;
  {
    std::lock_guard lock(mutex_);
    need_fallback = !attached || !IsUsableFov(streamed_fov_);
  }
  if (need_fallback) {
    XrFovf fresh = DefaultFov();
    std::lock_guard lock(mutex_);
    default_fov_ = fresh;
  }
  bool log_views = false;
  float ipd = 0.0f;
  bool streamed = false;
  {
    std::lock_guard lock(mutex_);
    // Without a source, or with no positive streamed IPD, the default 63 mm is used.
    ipd = (attached && streamed_ipd_ > 0.0f) ? streamed_ipd_ : kDefaultIpd;
    streamed = attached && IsUsableFov(streamed_fov_);
    const XrFovf fallback = default_fov_;
    // Jitter advances only while a source is attached; the fallback field of view is never
    // jittered.
    if (attached) StepJitterLocked(*sequence);
    XrFovf left = streamed ? JitteredFov(streamed_fov_) : fallback;
    // The second eye's field swaps and negates left and right to mirror the first eye's, and both
    // fields get the same jitter added.
    XrFovf mirrored = streamed ? JitteredFov(XrFovf{-streamed_fov_.angleRight, -streamed_fov_.angleLeft,
                                                    streamed_fov_.angleUp, streamed_fov_.angleDown})
                               : fallback;
    // A caller-supplied orientation is normalised here; the stored one was already normalised in
    // ApplySample.
    const XrQuaternionf orientation = head != nullptr ? NormalisedOrIdentity(head->orientation) : orientation_;
    const XrVector3f position = head != nullptr ? head->position : position_;
    for (uint32_t i = 0; i < count; ++i) {
      XrView& view = views[i];
      view.type = XR_TYPE_VIEW;
      view.pose.orientation = orientation;
      if (count == 1) {
        view.pose.position = position;
      } else {
        // View 0 sits at -ipd/2 and every later view at +ipd/2 along the head's rotated x axis.
        // For example, a 64 mm IPD puts the eyes 32 mm either side of the head.
        XrVector3f offset = Rotate(orientation, XrVector3f{i == 0 ? -ipd / 2 : ipd / 2, 0.0f, 0.0f});
        view.pose.position = {position.x + offset.x, position.y + offset.y, position.z + offset.z};
      }
      view.fov = (i == 0) ? left : mirrored;
    }
    // Only the first call logs, reading views[0] after the lock is released.
    log_views = !views_logged_;
    views_logged_ = true;
  }
  if (log_views) {
    spdlog::info("InputManager: Using {} FOV/IPD (L={:.2f} R={:.2f} U={:.2f} D={:.2f}, IPD={:.1f}mm)",
                 streamed ? "streaming" : "default", views[0].fov.angleLeft, views[0].fov.angleRight,
                 views[0].fov.angleUp, views[0].fov.angleDown, ipd * 1000.0f);
  }
}

JitterOffset HeadTracking::AppliedJitter() const {
  std::lock_guard lock(mutex_);
  return JitterOffset{jitter_x_, jitter_y_};
}

bool HeadTracking::HasUsableStreamingFov() const {
  std::lock_guard lock(mutex_);
  return IsUsableFov(streamed_fov_);
}

XrFovf HeadTracking::StreamingFov() const {
  std::lock_guard lock(mutex_);
  return streamed_fov_;
}

bool HeadTracking::SubmittedFovMatchesStreaming(const XrFovf& fov, float tolerance) const {
  std::lock_guard lock(mutex_);
  // All four edges must lie within tolerance, in radians, of the streamed field of view.
  return std::fabs(fov.angleLeft - streamed_fov_.angleLeft) <= tolerance &&
         std::fabs(fov.angleRight - streamed_fov_.angleRight) <= tolerance &&
         std::fabs(fov.angleUp - streamed_fov_.angleUp) <= tolerance &&
         std::fabs(fov.angleDown - streamed_fov_.angleDown) <= tolerance;
}

float HeadTracking::LocalEyeHeight() const {
  std::lock_guard lock(mutex_);
  return eye_height_;
}

bool HeadTracking::IsEyeHeightCaptured() const {
  std::lock_guard lock(mutex_);
  return eye_height_captured_;
}

double HeadTracking::AddEngineHold(double milliseconds) {
  std::lock_guard lock(mutex_);
  // The first time seeds the average, and later times move it 5% of the way. For example, 10 and
  // then 20 gives 10.5.
  engine_hold_ms_ = (engine_hold_ms_ == 0.0) ? milliseconds : 0.95 * engine_hold_ms_ + 0.05 * milliseconds;
  return engine_hold_ms_;
}

double HeadTracking::EngineHoldMs() const {
  std::lock_guard lock(mutex_);
  return engine_hold_ms_;
}

}  // namespace tavrel
