// The newest tracking packet, a short history and reception metadata,
// written by the receiver thread and read by the query functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "protocol/tracking_packet.h"

namespace tavsrv::tracking {

using Clock = std::chrono::steady_clock;

struct TrackingMetadata {
  uint64_t packets = 0;
  int64_t newest_timestamp = 0;
  double age_ms = -1.0;  // -1 when nothing arrived
};

inline constexpr size_t kHistoryLength = 8;

class TrackingState {
 public:
  void set_latest(const protocol::TrackingPacket& packet) { set_latest_at(packet, Clock::now()); }
  void set_latest_at(const protocol::TrackingPacket& packet, Clock::time_point received);

  std::optional<protocol::TrackingPacket> latest() const;
  // The packet as it was at now - age, interpolated between the two history
  // entries around that time.
  std::optional<protocol::TrackingPacket> sampled(Clock::duration age) const;
  std::optional<protocol::TrackingPacket> sampled_at(Clock::time_point target) const;
  TrackingMetadata metadata() const { return metadata_at(Clock::now()); }
  TrackingMetadata metadata_at(Clock::time_point now) const;

 private:
  mutable std::mutex latest_mutex_;
  std::optional<protocol::TrackingPacket> latest_;

  mutable std::mutex metadata_mutex_;
  uint64_t packets_ = 0;
  int64_t newest_timestamp_ = 0;
  std::optional<Clock::time_point> newest_received_;

  mutable std::mutex ring_mutex_;
  std::deque<std::pair<Clock::time_point, protocol::TrackingPacket>> ring_;
};

}  // namespace tavsrv::tracking
