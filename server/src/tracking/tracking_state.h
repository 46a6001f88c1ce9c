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
// Packets kept for readers that take every one (the runtime's pose history);
// sampling interpolates between the newest kHistoryLength of them.
inline constexpr size_t kRecordsKept = 64;
static_assert(kHistoryLength <= kRecordsKept);

// One packet as received, numbered from 1 in order of arrival.
struct ReceivedPacket {
  uint64_t number = 0;
  Clock::time_point received;
  protocol::TrackingPacket packet;
};

class TrackingState {
 public:
  void set_latest(const protocol::TrackingPacket& packet) { set_latest_at(packet, Clock::now()); }
  void set_latest_at(const protocol::TrackingPacket& packet, Clock::time_point received);

  std::optional<protocol::TrackingPacket> latest() const;
  // The packet as it was at now - age, interpolated between the two history
  // entries around that time.
  std::optional<protocol::TrackingPacket> sampled(Clock::duration age) const;
  std::optional<protocol::TrackingPacket> sampled_at(Clock::time_point target) const;
  // The kept packets numbered after after_number, oldest first; at most
  // capacity (the newest of them). Returns the count written.
  size_t packets_since(uint64_t after_number, ReceivedPacket* out, size_t capacity) const;
  TrackingMetadata metadata() const { return metadata_at(Clock::now()); }
  TrackingMetadata metadata_at(Clock::time_point now) const;

 private:
  mutable std::mutex latest_mutex_;
  std::optional<protocol::TrackingPacket> latest_;

  mutable std::mutex metadata_mutex_;
  uint64_t packets_ = 0;
  int64_t newest_timestamp_ = 0;
  std::optional<Clock::time_point> newest_received_;

  mutable std::mutex records_mutex_;
  std::deque<ReceivedPacket> records_;  // the newest kRecordsKept
};

}  // namespace tavsrv::tracking
