// Hand-joint positions from the headset, kept in two process-wide slots.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/receiver.h"
#include "protocol/hand_packet.h"
#include "protocol/wire_constants.h"

namespace tavsrv::hands {

using Clock = std::chrono::steady_clock;

struct HandSnapshot {
  Clock::time_point received{};
  protocol::HandJointPositions positions{};
  bool tracked = false;
};

// A snapshot older than this reads as untracked.
inline constexpr auto kHandHold = std::chrono::milliseconds(250);

void store(const protocol::HandPacket& packet, Clock::time_point received);
HandSnapshot latest(int hand);
HandSnapshot latest_at(int hand, Clock::time_point now);

net::Receiver spawn_receiver(uint16_t port = protocol::kHandsPort);

}  // namespace tavsrv::hands
