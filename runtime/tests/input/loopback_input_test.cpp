// The streamed input end to end on loopback: a test client sends tracking
// datagrams with controller records and hand packets to the streaming
// server library's receivers, the runtime's tracking receiver and input
// state turn them into action states, joint locations and the interaction
// profile change, and a haptic request comes back as a HapticCommand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "discovery/client_address.h"
#include "hands/hands_receiver.h"
#include "input/tracking_receiver.h"
#include "input_test_fixture.h"
#include "protocol/hand_packet.h"
#include "protocol/push_records.h"
#include "protocol/tracking_packet.h"
#include "protocol/wire_constants.h"
#include "settings/input_mode.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

// A UDP socket on loopback; closes itself.
class UdpEndpoint {
 public:
  explicit UdpEndpoint(uint16_t bind_port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = Loopback(bind_port);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // SO_REUSEADDR is set before bind. bound_ records whether bind succeeded, since a fixed port
    // such as the push port may already be taken.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~UdpEndpoint() { ::close(fd_); }
  bool Bound() const { return bound_; }
  void SendTo(uint16_t port, const void* data, size_t size) {
    sockaddr_in address = Loopback(port);
    ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  // One datagram, or empty after the timeout.
  std::vector<uint8_t> Receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or poll error returns an empty vector, as does a failed recv below.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    std::vector<uint8_t> buffer(2048);
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  int fd_;
  bool bound_ = false;
};

// Only the right controller (index 1) is filled in. Tangents of 1.0 on every side give the
// ±0.7853982 rad checked later. Trigger 255 reads as 1.0 and 128 as 128/255, and thumbstick x 255
// and y 128 read as 1.0 and 0.0.
tavsrv::protocol::TrackingPacket ControllerPacket(uint8_t trigger, bool a_pressed) {
  tavsrv::protocol::TrackingPacket packet;
  packet.timestamp_ns = 1;
  packet.head_position[1] = 1.7f;
  for (float* fov : {packet.left_fov, packet.right_fov}) {
    fov[0] = fov[1] = fov[2] = fov[3] = 1.0f;
  }
  packet.ipd_m = 0.064f;
  auto& right = packet.controllers[1];
  right.position[0] = 0.3f;
  right.position[1] = 1.1f;
  right.position[2] = -0.25f;
  right.buttons[0] = a_pressed ? 1 : 0;
  right.trigger = trigger;
  right.grip = 0;
  right.thumbstick_x = 255;
  right.thumbstick_y = 128;
  right.flags = 0x7;  // connected, tracked, position fresh
  return packet;
}

class LoopbackInputTest : public InputSessionTest {
 protected:
  void SetUp() override {
    InputSessionTest::SetUp();
    // Mode 0 is the controller mode that the test later leaves (1) and returns to. Loopback is
    // published as the client's address, where the test later listens on the push port for
    // haptics.
    tavsrv::settings::INPUT_MODE.store(0);
    tavsrv::discovery::publish_client_address(tavsrv::net::IpAddress::v4_loopback());
    hands_receiver_ = tavsrv::hands::spawn_receiver();
  }
  void TearDown() override {
    // The receiver is detached from the session's input before receiver_ is freed, so input never
    // holds a dangling pointer.
    if (session_ != XR_NULL_HANDLE && SessionObject()) SessionObject()->Input().SetTrackingReceiver(nullptr);
    receiver_.reset();
    hands_receiver_.stop();
    tavsrv::discovery::clear_client_address();
    tavsrv::settings::INPUT_MODE.store(0);
    InputSessionTest::TearDown();
  }
  void FrameCycle() {
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    // These ASSERTs leave only FrameCycle, so SendUntil goes on after a failed frame.
    ASSERT_EQ(XrFn<PFN_xrWaitFrame>("xrWaitFrame")(session_, nullptr, &frame), XR_SUCCESS);
    ASSERT_EQ(XrFn<PFN_xrBeginFrame>("xrBeginFrame")(session_, nullptr), XR_SUCCESS);
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.displayTime = frame.predictedDisplayTime;
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(XrFn<PFN_xrEndFrame>("xrEndFrame")(session_, &info), XR_SUCCESS);
  }
  // Sends until the condition holds after a frame (datagrams may take a moment).
  template <typename Send, typename Done>
  bool SendUntil(Send send, Done done) {
    // At most 100 rounds of about 20 ms each. The datagram is resent every round because UDP may
    // drop it. The condition is checked after a frame, when the runtime has picked up what
    // arrived.
    for (int i = 0; i < 100; ++i) {
      send();
      std::this_thread::sleep_for(20ms);
      FrameCycle();
      if (done()) return true;
    }
    return false;
  }

  tavsrv::net::Receiver hands_receiver_;
  std::unique_ptr<TrackingReceiver> receiver_;
};

TEST_F(LoopbackInputTest, ControllersHandsProfileChangeAndHaptics) {
  // Hand tracking gives the joint locations, and hand interaction gives the profile that pinch
  // binds to.
  CreateInstance({"XR_EXT_hand_tracking", "XR_EXT_hand_interaction"});
  CreateSession();
  XrPath left = Path("/user/hand/left"), right = Path("/user/hand/right");
  XrActionSet set = MakeActionSet("play");
  XrAction press = MakeAction(set, "press", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
  XrAction trigger = MakeAction(set, "trigger", XR_ACTION_TYPE_FLOAT_INPUT, {left, right});
  XrAction stick = MakeAction(set, "stick", XR_ACTION_TYPE_VECTOR2F_INPUT, {left, right});
  XrAction aim = MakeAction(set, "aim", XR_ACTION_TYPE_POSE_INPUT, {left, right});
  XrAction pinch = MakeAction(set, "pinch", XR_ACTION_TYPE_FLOAT_INPUT, {left, right});
  XrAction buzz = MakeAction(set, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT);
  // All bindings are on the right hand, the only controller the packet fills.
  ASSERT_EQ(Suggest("/interaction_profiles/oculus/touch_controller",
                    {{press, "/user/hand/right/input/a/click"},
                     {trigger, "/user/hand/right/input/trigger/value"},
                     {stick, "/user/hand/right/input/thumbstick"},
                     {aim, "/user/hand/right/input/grip/pose"},
                     {buzz, "/user/hand/right/output/haptic"}}),
            XR_SUCCESS);
  ASSERT_EQ(Suggest("/interaction_profiles/ext/hand_interaction_ext",
                    {{pinch, "/user/hand/right/input/pinch_ext/value"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  // Drops profile-change events from focusing, so the counts below start at zero.
  DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);

  receiver_ = std::make_unique<TrackingReceiver>();
  InputManager& input = SessionObject()->Input();
  input.SetTrackingReceiver(receiver_.get());
  input.SetStreamingClientName("Quest 2");

  UdpEndpoint client;
  auto packet = ControllerPacket(255, true);
  ASSERT_TRUE(SendUntil([&] { client.SendTo(tavsrv::protocol::kTrackingPort, &packet, sizeof(packet)); },
                        [&] { return input.IsControllerActive(InputManager::Right); }));
  // The profile changes at the next sync, which queues the event.
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 0);
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  EXPECT_EQ(ProfileOf("/user/hand/right"), "/interaction_profiles/oculus/touch_controller");
  // Without a render scale or dynamic widening the field of view is the
  // streamed tangents' angles.
  ASSERT_TRUE(input.HasStreamingFov());
  const XrFovf fov = input.StreamingFov();
  // Each tangent of 1.0 gives atan(1) = 0.7853982 rad, negative for left and down.
  EXPECT_NEAR(fov.angleLeft, -0.7853982f, 1e-6f);
  EXPECT_NEAR(fov.angleRight, 0.7853982f, 1e-6f);
  EXPECT_NEAR(fov.angleUp, 0.7853982f, 1e-6f);
  EXPECT_NEAR(fov.angleDown, -0.7853982f, 1e-6f);

  // A second sync reads the states now that the touch profile is current.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_TRUE(Boolean(press, right).currentState);
  EXPECT_FLOAT_EQ(Float(trigger, right).currentState, 1.0f);
  XrActionStateVector2f vector = Vector(stick, right);
  EXPECT_FLOAT_EQ(vector.currentState.x, 1.0f);
  EXPECT_FLOAT_EQ(vector.currentState.y, 0.0f);
  EXPECT_TRUE(Pose(aim, right).isActive);
  XrReferenceSpaceCreateInfo stage_info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  stage_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  stage_info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  XrSpace stage = XR_NULL_HANDLE;
  ASSERT_EQ(XrFn<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace")(session_, &stage_info, &stage), XR_SUCCESS);
  XrActionSpaceCreateInfo space_info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
  space_info.action = aim;
  space_info.subactionPath = right;
  space_info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  XrSpace aim_space = XR_NULL_HANDLE;
  ASSERT_EQ(XrFn<PFN_xrCreateActionSpace>("xrCreateActionSpace")(session_, &space_info, &aim_space), XR_SUCCESS);
  // Located now: within the tracking that arrived, so tracked.
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  ASSERT_EQ(XrFn<PFN_xrLocateSpace>("xrLocateSpace")(aim_space, stage, SessionObject()->GetCurrentTime(), &location),
            XR_SUCCESS);
  // 15 is the orientation-valid, position-valid, orientation-tracked and position-tracked bits (1
  // + 2 + 4 + 8). The position is the packet's right controller with identity offsets.
  EXPECT_EQ(location.locationFlags, 15u);
  EXPECT_NEAR(location.pose.position.x, 0.3f, 1e-3f);
  EXPECT_NEAR(location.pose.position.y, 1.1f, 1e-3f);

  // Release the button and half the trigger.
  packet = ControllerPacket(128, false);
  ASSERT_TRUE(SendUntil([&] { client.SendTo(tavsrv::protocol::kTrackingPort, &packet, sizeof(packet)); }, [&] {
    // Sync runs inside the condition because action states change only at a sync.
    return Sync() == XR_SUCCESS && !Boolean(press, right).currentState;
  }));
  EXPECT_NEAR(Float(trigger, right).currentState, 128.0f / 255.0f, 1e-5f);

  // A haptic request reaches the client with the amplitude clamped.
  UdpEndpoint headset(tavsrv::protocol::kPushPort);
  ASSERT_TRUE(headset.Bound());
  XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
  haptic.action = buzz;
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  // Amplitude 1.7 is expected back as 1.0, 50,000,000 ns as 50 ms, and frequency −5 as 0 Hz. hand
  // 1 is the right hand the haptic output is bound on.
  vibration.amplitude = 1.7f;
  vibration.duration = 50'000'000;
  vibration.frequency = -5.0f;
  ASSERT_EQ(XrFn<PFN_xrApplyHapticFeedback>("xrApplyHapticFeedback")(
                session_, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)),
            XR_SUCCESS);
  std::vector<uint8_t> datagram = headset.Receive(2000ms);
  auto command = tavsrv::protocol::parse_haptic_command(datagram);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->hand, 1);
  EXPECT_FLOAT_EQ(command->amplitude, 1.0f);
  EXPECT_FLOAT_EQ(command->duration_ms, 50.0f);
  EXPECT_FLOAT_EQ(command->frequency_hz, 0.0f);
  // A minimum-duration request is expected to arrive as a 20 ms command.
  vibration.duration = XR_MIN_HAPTIC_DURATION;
  vibration.amplitude = 0.5f;
  ASSERT_EQ(XrFn<PFN_xrApplyHapticFeedback>("xrApplyHapticFeedback")(
                session_, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)),
            XR_SUCCESS);
  command = tavsrv::protocol::parse_haptic_command(headset.Receive(2000ms));
  ASSERT_TRUE(command.has_value());
  EXPECT_FLOAT_EQ(command->duration_ms, 20.0f);
  EXPECT_FLOAT_EQ(command->amplitude, 0.5f);

  // The headset switches to hand tracking: controllers off, hand packets on.
  tavsrv::settings::INPUT_MODE.store(1);
  // Mode 1 is hand tracking, and flags 0 reports the right controller as gone.
  packet.controllers[1].flags = 0;
  tavsrv::protocol::HandPacket hand;
  hand.hand = 1;
  hand.tracked = true;
  // Every joint sits at one point, and the thumb and index tips are raised and 1 cm apart, so
  // pinch reads 1.0. Entries are stored one below the XR joint index, so entry THUMB_TIP − 1 comes
  // back as joint THUMB_TIP.
  for (auto& p : hand.positions) p = {0.05f, 1.0f, -0.3f};
  hand.positions[XR_HAND_JOINT_THUMB_TIP_EXT - 1] = {0.05f, 1.15f, -0.3f};
  hand.positions[XR_HAND_JOINT_INDEX_TIP_EXT - 1] = {0.06f, 1.15f, -0.3f};
  const std::vector<uint8_t> hand_bytes = tavsrv::protocol::encode_hand_packet(hand);
  // Both the controller-off tracking packet and the hand packet are sent each round.
  ASSERT_TRUE(SendUntil(
      [&] {
        client.SendTo(tavsrv::protocol::kTrackingPort, &packet, sizeof(packet));
        client.SendTo(tavsrv::protocol::kHandsPort, hand_bytes.data(), hand_bytes.size());
      },
      [&] { return input.IsHandTrackingActive(InputManager::Right); }));
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  EXPECT_EQ(ProfileOf("/user/hand/right"), "/interaction_profiles/ext/hand_interaction_ext");
  EXPECT_FLOAT_EQ(Float(pinch, right).currentState, 1.0f);

  XrHandTrackerCreateInfoEXT tracker_info{XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT};
  tracker_info.hand = XR_HAND_RIGHT_EXT;
  XrHandTrackerEXT tracker = XR_NULL_HANDLE;
  ASSERT_EQ(XrFn<PFN_xrCreateHandTrackerEXT>("xrCreateHandTrackerEXT", instance_)(session_, &tracker_info, &tracker),
            XR_SUCCESS);
  XrHandJointsLocateInfoEXT locate{XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT};
  locate.baseSpace = stage;
  locate.time = 1;
  XrHandJointLocationEXT joints[XR_HAND_JOINT_COUNT_EXT];
  XrHandJointVelocityEXT velocities[XR_HAND_JOINT_COUNT_EXT];
  // Velocities are chained onto the locations so their flags can be checked.
  XrHandJointVelocitiesEXT velocity_block{XR_TYPE_HAND_JOINT_VELOCITIES_EXT};
  velocity_block.jointCount = XR_HAND_JOINT_COUNT_EXT;
  velocity_block.jointVelocities = velocities;
  XrHandJointLocationsEXT locations{XR_TYPE_HAND_JOINT_LOCATIONS_EXT};
  locations.next = &velocity_block;
  locations.jointCount = XR_HAND_JOINT_COUNT_EXT;
  locations.jointLocations = joints;
  ASSERT_EQ(XrFn<PFN_xrLocateHandJointsEXT>("xrLocateHandJointsEXT", instance_)(tracker, &locate, &locations),
            XR_SUCCESS);
  EXPECT_TRUE(locations.isActive);
  EXPECT_NEAR(joints[XR_HAND_JOINT_INDEX_TIP_EXT].pose.position.x, 0.06f, 1e-5f);
  EXPECT_NEAR(joints[XR_HAND_JOINT_THUMB_TIP_EXT].pose.position.y, 1.15f, 1e-5f);
  EXPECT_EQ(joints[XR_HAND_JOINT_WRIST_EXT].locationFlags, 15u);
  // This joint's velocity carries no flags even though its location is tracked.
  EXPECT_EQ(velocities[3].velocityFlags, 0u);

  // And back to controllers: the hands are gated off, the event fires again
  // and the controller bindings answer once more.
  tavsrv::settings::INPUT_MODE.store(0);
  // Back in mode 0, the right controller is reported connected again.
  packet.controllers[1].flags = 0x7;
  ASSERT_TRUE(SendUntil([&] { client.SendTo(tavsrv::protocol::kTrackingPort, &packet, sizeof(packet)); },
                        [&] { return input.IsControllerActive(InputManager::Right); }));
  EXPECT_FALSE(input.IsHandTrackingActive(InputManager::Right));
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  // The pinch binding goes inactive, and the trigger again answers with the last streamed value,
  // 128/255.
  EXPECT_FALSE(Float(pinch, right).isActive);
  EXPECT_TRUE(Float(trigger, right).isActive);
  EXPECT_NEAR(Float(trigger, right).currentState, 128.0f / 255.0f, 1e-5f);
  ASSERT_EQ(XrFn<PFN_xrLocateHandJointsEXT>("xrLocateHandJointsEXT", instance_)(tracker, &locate, &locations),
            XR_SUCCESS);
  // The tracker stays valid but reports the hand inactive once controllers are back.
  EXPECT_FALSE(locations.isActive);
}

}  // namespace
}  // namespace tavrel::testing
