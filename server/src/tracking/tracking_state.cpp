/*
 * Keeps tracking packets under three separate mutexes: the latest packet, reception counters, and
 * a deque of up to 64 numbered records. set_latest_at updates all three. sampled_at interpolates
 * position, orientation and timestamp between the two records around a target time among the
 * newest 8, and otherwise returns the latest packet. packets_since lets a reader copy the records
 * numbered after one it has already seen.
 */
#include "tracking/tracking_state.h"

#include <algorithm>
#include <cmath>

#include "tracking/head_pose.h"

namespace tavsrv::tracking {
namespace {

glm::vec3 load3(const float (&v)[3]) { return {v[0], v[1], v[2]}; }
glm::vec4 load4(const float (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }

// A + truncate(u (B - A)) without overflowing on arbitrary client timestamps.
int64_t interpolate_timestamp(int64_t a, int64_t b, double u) {
  // Long double arithmetic keeps b - a from overflowing int64, and the result is clamped back into
  // range.
  const long double delta = static_cast<long double>(b) - static_cast<long double>(a);
  const long double value = static_cast<long double>(a) + std::trunc(static_cast<long double>(u) * delta);
  return static_cast<int64_t>(std::clamp<long double>(value, static_cast<long double>(INT64_MIN),
                                                      static_cast<long double>(INT64_MAX)));
}

}  // namespace

void TrackingState::set_latest_at(const protocol::TrackingPacket& packet, Clock::time_point received) {
  {
    std::lock_guard lock(latest_mutex_);
    latest_ = packet;
  }
  // The metadata lock stays held while the records lock is taken, so a record's number always
  // matches packets_ at push time.
  std::lock_guard metadata_lock(metadata_mutex_);
  ++packets_;
  newest_timestamp_ = packet.timestamp_ns;
  newest_received_ = received;
  std::lock_guard records_lock(records_mutex_);
  records_.push_back(ReceivedPacket{packets_, received, packet});
  while (records_.size() > kRecordsKept) records_.pop_front();
}

std::optional<protocol::TrackingPacket> TrackingState::latest() const {
  std::lock_guard lock(latest_mutex_);
  return latest_;
}

std::optional<protocol::TrackingPacket> TrackingState::sampled(Clock::duration age) const {
  return sampled_at(Clock::now() - age);
}

std::optional<protocol::TrackingPacket> TrackingState::sampled_at(Clock::time_point target) const {
  {
    std::lock_guard lock(records_mutex_);
    // Only the newest kHistoryLength packets are interpolated between.
    const auto begin = records_.end() - std::ptrdiff_t(std::min(records_.size(), kHistoryLength));
    // Finds the first record received after the target within the window.
    const auto after = std::find_if(begin, records_.end(), [&](const ReceivedPacket& e) { return e.received > target; });
    // If the target is past the newest record or before the window's oldest one, sampling falls
    // through to latest().
    if (after != records_.end() && after != begin) {
      const ReceivedPacket& older = *std::prev(after);
      const ReceivedPacket& newer = *after;
      const protocol::TrackingPacket& a = older.packet;
      const protocol::TrackingPacket& b = newer.packet;
      const double dt = std::chrono::duration<double>(newer.received - older.received).count();
      // Records with equal receive times give the newer packet.
      if (dt <= 0.0) return b;
      // older.received <= target by the search, so u >= 0; for example, older at 0 ms, newer at 11
      // ms and target at 4 ms give u ≈ 0.36.
      const double u = std::min(std::chrono::duration<double>(target - older.received).count() / dt, 1.0);
      const float uf = static_cast<float>(u);
      // All fields except timestamp, position and orientation come from the newer packet.
      protocol::TrackingPacket out = b;
      out.timestamp_ns = interpolate_timestamp(a.timestamp_ns, b.timestamp_ns, u);
      const glm::vec3 p = load3(a.head_position) + uf * (load3(b.head_position) - load3(a.head_position));
      const glm::vec4 q = nlerp_short(load4(a.head_orientation), load4(b.head_orientation), uf);
      for (int i = 0; i < 3; ++i) out.head_position[i] = p[i];
      for (int i = 0; i < 4; ++i) out.head_orientation[i] = q[i];
      return out;
    }
  }
  return latest();
}

size_t TrackingState::packets_since(uint64_t after_number, ReceivedPacket* out, size_t capacity) const {
  std::lock_guard lock(records_mutex_);
  size_t first = records_.size();
  while (first > 0 && records_[first - 1].number > after_number && records_.size() - first < capacity) --first;
  size_t written = 0;
  for (size_t i = first; i < records_.size(); ++i) out[written++] = records_[i];
  return written;
}

TrackingMetadata TrackingState::metadata_at(Clock::time_point now) const {
  std::lock_guard lock(metadata_mutex_);
  TrackingMetadata m;
  m.packets = packets_;
  m.newest_timestamp = newest_timestamp_;
  // age_ms stays -1 until the first packet arrives.
  if (newest_received_) m.age_ms = std::chrono::duration<double, std::milli>(now - *newest_received_).count();
  return m;
}

}  // namespace tavsrv::tracking
