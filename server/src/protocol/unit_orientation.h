// Orientations as a headset sends them. One near unit length is scaled to
// unit length; one far from it, or all zero, has no rotation to recover, so
// the tracking datagram carrying it is refused whole. Nothing downstream
// then meets a quaternion that is not a rotation.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "protocol/tracking_packet.h"

namespace tavsrv::protocol {

// The lengths a quaternion may arrive with and still be taken as a rotation.
inline constexpr float kMinQuaternionLength = 0.5f;
inline constexpr float kMaxQuaternionLength = 2.0f;

// Scales q (x, y, z, w) to unit length when its length lies within
// [kMinQuaternionLength, kMaxQuaternionLength]; false, leaving q as it was,
// otherwise (all zero and not finite included).
bool normalise_quaternion(std::span<float, 4> q);

// Makes the head's and each tracked controller's orientation unit length;
// "head orientation not unit length" or "controller orientation not unit
// length" when one cannot be. An untracked controller's orientation is not
// used: it is made unit length, or the identity, and never refuses the packet.
std::optional<std::string> normalise_orientations(TrackingPacket& packet);

}  // namespace tavsrv::protocol
