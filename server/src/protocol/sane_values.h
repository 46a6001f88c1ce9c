// Bounds on the numbers a headset sends. A tracking or hand datagram with a
// value that is not finite, or a position or velocity no headset can
// report, is refused whole: nothing downstream has to guard against it.
#pragma once

#include <optional>
#include <string>

#include "protocol/hand_packet.h"
#include "protocol/tracking_packet.h"

namespace tavsrv::protocol {

// Metres from the tracking origin, per axis.
inline constexpr float kMaxPositionMetres = 1000.0f;
// Metres per second, per axis.
inline constexpr float kMaxLinearSpeed = 100.0f;
// Radians per second, per axis; far beyond a shaken controller.
inline constexpr float kMaxAngularSpeed = 200.0f;
// A unit quaternion's components lie in [-1, 1]; this leaves room for
// trackers that send them slightly off unit length (or all zero).
inline constexpr float kMaxQuaternionComponent = 2.0f;

// Why the packet cannot be used ("head position not finite", ...), or none
// when every value is sane.
std::optional<std::string> tracking_packet_fault(const TrackingPacket& packet);
std::optional<std::string> hand_packet_fault(const HandPacket& packet);

}  // namespace tavsrv::protocol
