/*
 * Fills both controller records from the head pose. Each hand is the head position plus a fixed
 * offset rotated by the head orientation, so the hands follow head turns. Both records take the
 * head's orientation unchanged.
 */
#include "controller_script.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace headset_sim {
namespace {

constexpr uint8_t kConnectedTrackedPositionValid = 0x07;
constexpr uint8_t kStickCentre = 128;
// Where each hand rests relative to the head: to the side, below and ahead.
constexpr float kSideM = 0.2f, kBelowM = 0.35f, kAheadM = 0.3f;

}  // namespace

void fill_controllers(double t, const HeadSample& head, tavsrv::protocol::TrackingPacket* packet) {
  // glm's quaternion constructor takes w first.
  const glm::quat orientation(head.orientation.w, head.orientation.x, head.orientation.y, head.orientation.z);
  // Example: at t = 2.3, fmod gives 0.3, which is below 0.5, so the trigger is pressed; at t = 2.6
  // it gives 0.6 and the trigger is released.
  const bool pressed = std::fmod(t, kTriggerCycleS) < kTriggerHeldS;
  for (int hand = 0; hand < 2; ++hand) {
    auto& c = packet->controllers[hand];
    // Hand 0 sits at -0.2 m on x and hand 1 at +0.2 m.
    const glm::vec3 offset(hand == 0 ? -kSideM : kSideM, -kBelowM, -kAheadM);
    const glm::vec3 position = head.position + orientation * offset;
    for (int i = 0; i < 3; ++i) c.position[i] = position[i];
    // The record stores the quaternion in x, y, z, w order.
    c.orientation[0] = orientation.x;
    c.orientation[1] = orientation.y;
    c.orientation[2] = orientation.z;
    c.orientation[3] = orientation.w;
    c.trigger = pressed ? 255 : 0;
    c.thumbstick_x = c.thumbstick_y = kStickCentre;
    c.flags = kConnectedTrackedPositionValid;
  }
}

void clear_controllers(tavsrv::protocol::TrackingPacket* packet) {
  for (auto& c : packet->controllers) {
    // Value-initialising zeroes every field. The sticks are then set back to 128, their centre,
    // since zero is not centre.
    c = tavsrv::protocol::ControllerRecord{};
    c.thumbstick_x = c.thumbstick_y = kStickCentre;
  }
}

}  // namespace headset_sim
