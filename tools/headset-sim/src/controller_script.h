// Both controllers of the simulated headset: held in front of the user,
// following the head, with the trigger pressed at a fixed rhythm.
#pragma once

#include "motion_script.h"
#include "protocol/tracking_packet.h"

namespace headset_sim {

// Seconds of one press cycle and the part of it the trigger is held.
inline constexpr double kTriggerCycleS = 2.0;
inline constexpr double kTriggerHeldS = 0.5;

// Fills the two controller records of a tracking packet at time t for the
// given head pose: connected, tracked and position-valid.
void fill_controllers(double t, const HeadSample& head, tavsrv::protocol::TrackingPacket* packet);

// Controllers that are not there (the default without --controllers).
void clear_controllers(tavsrv::protocol::TrackingPacket* packet);

}  // namespace headset_sim
