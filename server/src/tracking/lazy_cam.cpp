/*
 * Exponential low-pass over the head pose: each call moves a stored filtered pose toward the input
 * by a factor set by the time since the previous call. Position is lerped and orientation is
 * short-way nlerped. One process-wide instance, built on first use from the environment, serves
 * lazycam_apply.
 */
#include "tracking/lazy_cam.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "diag/console.h"
#include "tracking/tracking_config.h"

namespace tavsrv::tracking {
namespace {

// First-order filter factor 1 - e^(-dt/tau): with dt 0.01 s and tau 20 ms it is 1 - e^-0.5 ≈ 0.39;
// tau 0 gives 1, so that channel passes straight through.
float blend_factor(float dt_s, float tau_ms) { return tau_ms > 0.0f ? 1.0f - std::exp(-dt_s / (tau_ms / 1000.0f)) : 1.0f; }

}  // namespace

Pose LazyCam::apply_at(const Pose& input, Clock::time_point now) {
  if (!enabled()) return input;
  std::lock_guard lock(mutex_);
  float dt = 0.0f;
  // The gap is capped at 0.1 s so a long pause does not snap the pose, and the first call keeps dt
  // at 0.
  if (last_call_) dt = std::min(std::chrono::duration<float>(now - *last_call_).count(), 0.1f);
  last_call_ = now;
  // The first enabled call seeds the filter with the input and returns it unchanged.
  if (!initialised_) {
    filtered_ = input;
    initialised_ = true;
    return input;
  }
  const float a_rot = blend_factor(dt, tau_rot_ms_);
  const float a_pos = blend_factor(dt, tau_pos_ms_);
  filtered_.position += a_pos * (input.position - filtered_.position);
  filtered_.orientation = nlerp_short(filtered_.orientation, input.orientation, a_rot);
  return filtered_;
}

Pose lazycam_apply(const Pose& pose) {
  // The function-local static is built once, thread-safely, so the taus are read and logged only
  // on the first call.
  static LazyCam cam = [] {
    const LazyTaus taus = lazy_taus_from_env();
    diag::say(fmt::format(
        "[ServerBuild] kest-D3-lazycam: render-trajectory low-pass rot_tau={}ms pos_tau={}ms "
        "(KEST_LAZY_TAU_ROT_MS/KEST_LAZY_TAU_POS_MS, 0=off)",
        taus.rot_ms, taus.pos_ms));
    return LazyCam(taus.rot_ms, taus.pos_ms);
  }();
  return cam.apply(pose);
}

}  // namespace tavsrv::tracking
