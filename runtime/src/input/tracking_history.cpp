/*
 * Keeps a time-ordered ring of head and controller samples and answers a body's pose for any time.
 * Add accepts only samples newer than the newest, carries an untracked body's last pose forward,
 * and trims the ring both by capacity and by a one-second span. At bisects the ring to interpolate
 * between the two samples around a time; for times past the newest sample it copies that sample
 * and calls a predictor outside the lock.
 */
#include "input/tracking_history.h"

#include <algorithm>
#include <cmath>

#include "input/xr_glm.h"

namespace tavrel {
namespace {

using xr_glm::Q;
using xr_glm::V;
using xr_glm::X;

// Head, and any value outside the enum, falls through to the head pose.
const TrackedPose& BodyOf(const HistorySample& s, TrackingHistory::Body body) {
  switch (body) {
    case TrackingHistory::Body::LeftController: return s.controllers[0];
    case TrackingHistory::Body::RightController: return s.controllers[1];
    case TrackingHistory::Body::Head: break;
  }
  return s.head;
}

XrPosef Interpolated(const XrPosef& a, const XrPosef& b, float u) {
  glm::quat qa = Q(a.orientation), qb = Q(b.orientation);
  // q and -q are the same rotation, so negating qb when the dot product is negative makes slerp
  // take the shorter arc.
  if (glm::dot(qa, qb) < 0.0f) qb = -qb;  // the short way round
  XrPosef out;
  out.orientation = X(glm::normalize(glm::slerp(qa, qb, u)));
  out.position = X(glm::mix(V(a.position), V(b.position), u));
  return out;
}

// The pose is valid but marked neither orientation- nor position-tracked.
PoseAtTime Untracked(const XrPosef& pose) { return PoseAtTime{pose, true, false, false}; }

}  // namespace

TrackingHistory::TrackingHistory(Predictor head, Predictor controller)
    : predict_head_(std::move(head)), predict_controller_(std::move(controller)) {}

bool TrackingHistory::Add(const HistorySample& sample) {
  std::lock_guard lock(mutex_);
  if (count_ > 0) {
    const HistorySample& newest = AtIndexLocked(count_ - 1);
    // An equal timestamp is rejected too, which keeps times strictly increasing for the bisection
    // in At.
    if (sample.time_ns <= newest.time_ns) return false;
  }
  // When the ring is full, the oldest sample is dropped before writing. With count 512, first
  // advances, count becomes 511, and the write lands at (first+511)%512.
  if (count_ == kCapacity) {
    first_ = (first_ + 1) % kCapacity;
    --count_;
  }
  HistorySample& slot = ring_[(first_ + count_) % kCapacity];
  slot = sample;
  // An untracked body keeps the pose it was last tracked at.
  if (count_ > 0) {
    const HistorySample& previous = AtIndexLocked(count_ - 1);
    const auto carry = [](TrackedPose& body, const TrackedPose& before) {
      if (!body.has_pose && before.has_pose) {
        body.pose = before.pose;
        body.has_pose = true;
        // Velocities are zeroed so that prediction from a carried pose holds it still.
        body.linear_velocity = {0, 0, 0};
        body.angular_velocity = {0, 0, 0};
      }
    };
    carry(slot.head, previous.head);
    carry(slot.controllers[0], previous.controllers[0]);
    carry(slot.controllers[1], previous.controllers[1]);
  }
  ++count_;
  // The newest sample is never trimmed, and a sample exactly one span older stays because the
  // comparison is strict. With the newest at 5.0 s, samples before 4.0 s go.
  while (count_ > 1 && AtIndexLocked(0).time_ns < sample.time_ns - kSpanNs) {
    first_ = (first_ + 1) % kCapacity;
    --count_;
  }
  return true;
}

void TrackingHistory::Clear() {
  std::lock_guard lock(mutex_);
  first_ = 0;
  count_ = 0;
}

size_t TrackingHistory::Size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::optional<int64_t> TrackingHistory::NewestTime() const {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return std::nullopt;
  return AtIndexLocked(count_ - 1).time_ns;
}

PoseAtTime TrackingHistory::At(Body body, int64_t time_ns, int64_t predict_cap_ns) const {
  TrackedPose newest;
  int64_t ahead_ns = 0;
  {
    std::lock_guard lock(mutex_);
    // An empty history returns a default PoseAtTime with valid false.
    if (count_ == 0) return {};
    const HistorySample& oldest = AtIndexLocked(0);
    const HistorySample& last = AtIndexLocked(count_ - 1);
    // Before the oldest sample, the oldest pose is reported but not tracked.
    if (time_ns < oldest.time_ns) {
      const TrackedPose& b = BodyOf(oldest, body);
      return b.has_pose ? Untracked(b.pose) : PoseAtTime{};
    }
    if (time_ns <= last.time_ns) {
      // The first sample at or after time_ns, by bisection over the ring.
      size_t low = 0, high = count_ - 1;
      while (low < high) {
        const size_t mid = (low + high) / 2;
        if (AtIndexLocked(mid).time_ns < time_ns) low = mid + 1;
        else high = mid;
      }
      const HistorySample& after = AtIndexLocked(low);
      const TrackedPose& b = BodyOf(after, body);
      // low reaches 0 only when time_ns equals the oldest sample's time, because earlier times
      // returned above.
      if (after.time_ns == time_ns || low == 0) {
        if (!b.has_pose) return {};
        return PoseAtTime{b.pose, true, b.orientation_tracked, b.position_tracked};
      }
      const HistorySample& before = AtIndexLocked(low - 1);
      const TrackedPose& a = BodyOf(before, body);
      // If either neighbour lacks a pose, the later one is used untracked, or nothing at all.
      if (!a.has_pose || !b.has_pose) return b.has_pose ? Untracked(b.pose) : PoseAtTime{};
      const float u = static_cast<float>(double(time_ns - before.time_ns) / double(after.time_ns - before.time_ns));
      return PoseAtTime{Interpolated(a.pose, b.pose, u), true, a.orientation_tracked && b.orientation_tracked,
                        a.position_tracked && b.position_tracked};
    }
    // A copy is taken so that the predictor runs after the lock is released.
    newest = BodyOf(last, body);
    ahead_ns = time_ns - last.time_ns;
  }
  if (!newest.has_pose) return {};
  // Past the cap, the pose is predicted only as far as the cap and reported untracked; a negative
  // cap allows no prediction. For example, 30 ms ahead with a 20 ms cap predicts 0.02 s and is
  // untracked.
  const bool beyond_cap = ahead_ns > predict_cap_ns;
  const double seconds = double(std::min(ahead_ns, std::max<int64_t>(predict_cap_ns, 0))) / 1e9;
  const Predictor& predict = body == Body::Head ? predict_head_ : predict_controller_;
  // Without a predictor, or with no time ahead, the newest pose is returned unchanged.
  const XrPosef pose = predict && seconds > 0.0 ? predict(newest, seconds) : newest.pose;
  if (beyond_cap) return Untracked(pose);
  return PoseAtTime{pose, true, newest.orientation_tracked, newest.position_tracked};
}

}  // namespace tavrel
