// InputManager's controller and hand state: prediction limits, the filter,
// hand gestures, the hold time, calibration files and component answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "hands/hands_receiver.h"
#include "input/controller_prediction.h"
#include "input/hand_calibration.h"
#include "input/hand_gestures.h"
#include "input/input_manager.h"
#include "input_test_fixture.h"
#include "settings/input_mode.h"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;

// A relaxed right hand: joints along +y from the wrist, fingers straight.
HandJoints OpenHand() {
  // Joints not set here stay at zero. Each finger tip is 9–12 cm from its proximal joint; the
  // index tip is 0.11 m from its proximal joint.
  HandJoints j{};
  auto set = [&](XrHandJointEXT joint, float x, float y, float z) { j[joint] = {x, y, z}; };
  set(XR_HAND_JOINT_WRIST_EXT, 0, 1.0f, 0);
  set(XR_HAND_JOINT_MIDDLE_METACARPAL_EXT, 0, 1.06f, 0);
  set(XR_HAND_JOINT_PALM_EXT, 0, 1.03f, 0);
  set(XR_HAND_JOINT_INDEX_METACARPAL_EXT, 0.03f, 1.06f, 0);
  set(XR_HAND_JOINT_LITTLE_METACARPAL_EXT, -0.03f, 1.05f, 0);
  set(XR_HAND_JOINT_INDEX_PROXIMAL_EXT, 0.03f, 1.09f, 0);
  set(XR_HAND_JOINT_INDEX_TIP_EXT, 0.03f, 1.20f, 0);  // 11 cm: straight
  set(XR_HAND_JOINT_MIDDLE_PROXIMAL_EXT, 0.0f, 1.09f, 0);
  set(XR_HAND_JOINT_MIDDLE_TIP_EXT, 0.0f, 1.21f, 0);
  set(XR_HAND_JOINT_RING_PROXIMAL_EXT, -0.015f, 1.09f, 0);
  set(XR_HAND_JOINT_RING_TIP_EXT, -0.015f, 1.20f, 0);
  set(XR_HAND_JOINT_LITTLE_PROXIMAL_EXT, -0.03f, 1.08f, 0);
  set(XR_HAND_JOINT_LITTLE_TIP_EXT, -0.03f, 1.17f, 0);
  set(XR_HAND_JOINT_THUMB_METACARPAL_EXT, 0.04f, 1.02f, 0);
  set(XR_HAND_JOINT_THUMB_PROXIMAL_EXT, 0.06f, 1.04f, 0);
  set(XR_HAND_JOINT_THUMB_TIP_EXT, 0.10f, 1.08f, 0);
  return j;
}

TEST(ControllerPrediction, DisplacementIsLimitedToQuarterMetre) {
  ControllerMotion motion;
  motion.pose.position = {0, 1, 0};
  motion.linear_velocity = {10, 0, 0};
  // At 10 m/s for 0.2 s the hand would move 2 m, but the move is clamped to 0.25 m. At 0.5 m/s it
  // moves 0.1 m, which is under the limit and left as is.
  XrPosef predicted = PredictControllerPose(motion, 0.2, 1.0f, false);
  EXPECT_NEAR(predicted.position.x, 0.25f, 1e-5f);
  motion.linear_velocity = {0.5f, 0, 0};
  EXPECT_NEAR(PredictControllerPose(motion, 0.2, 1.0f, false).position.x, 0.1f, 1e-5f);
  // A gain of zero (stale position) keeps the position where it was.
  EXPECT_NEAR(PredictControllerPose(motion, 0.2, 0.0f, false).position.x, 0.0f, 1e-6f);
}

TEST(ControllerPrediction, RotationIsLimitedAndOptional) {
  ControllerMotion motion;
  motion.angular_velocity = {0, 10, 0};  // 10 rad/s about y
  // With rotation prediction off, the orientation stays at identity whatever the angular velocity.
  XrPosef off = PredictControllerPose(motion, 0.2, 1.0f, false);
  EXPECT_FLOAT_EQ(off.orientation.w, 1.0f);
  XrPosef on = PredictControllerPose(motion, 0.2, 1.0f, true);
  // 10 rad/s for 0.2 s would be 2 rad, but the turn is limited to 0.44 rad, read back as
  // 2·acos(w).
  EXPECT_NEAR(2.0f * std::acos(on.orientation.w), 0.44f, 1e-4f);
  EXPECT_GT(on.orientation.y, 0.0f);
}

TEST(PoseFilter, SmoothsSmallStepsAndResetsOnJumpsAndGaps) {
  PoseFilter filter;
  XrPosef a{{0, 0, 0, 1}, {0, 0, 0}};
  // The first step has nothing to blend with and passes the pose through unchanged.
  XrPosef first = filter.Step(a, 0);
  EXPECT_FLOAT_EQ(first.position.x, 0.0f);
  XrPosef b{{0, 0, 0, 1}, {0.001f, 0, 0}};
  XrPosef smoothed = filter.Step(b, 11'000'000);  // 11 ms later, 1 mm away
  EXPECT_GT(smoothed.position.x, 0.0f);
  EXPECT_LT(smoothed.position.x, 0.001f);
  XrPosef far{{0, 0, 0, 1}, {0.5f, 0, 0}};
  // A 0.5 m move in 11 ms is treated as a jump, and the output snaps to the raw pose.
  EXPECT_FLOAT_EQ(filter.Step(far, 22'000'000).position.x, 0.5f);  // jump: reset
  XrPosef later{{0, 0, 0, 1}, {0.51f, 0, 0}};
  // The 378 ms since the previous step is treated as a gap, and the filter restarts at the raw
  // pose.
  EXPECT_FLOAT_EQ(filter.Step(later, 400'000'000).position.x, 0.51f);  // gap: reset
}

TEST(HandGestures, PinchFollowsThumbToIndexDistance) {
  struct Case {
    float gap;
    float pinch;
  } cases[] = {{0.010f, 1.0f}, {0.015f, 1.0f}, {0.040f, 0.5f}, {0.065f, 0.0f}, {0.100f, 0.0f}};
  for (const Case& c : cases) {
    HandJoints j = OpenHand();
    j[XR_HAND_JOINT_THUMB_TIP_EXT] = {j[XR_HAND_JOINT_INDEX_TIP_EXT].x + c.gap, j[XR_HAND_JOINT_INDEX_TIP_EXT].y, 0};
    EXPECT_NEAR(PinchValue(j), c.pinch, 1e-4f) << c.gap;
  }
}

TEST(HandGestures, CurlAndGraspFromFingerLengths) {
  HandJoints open = OpenHand();
  // The open index (11 cm) and the folded fingers (3 cm) give exactly 0 and 1. Both lengths lie
  // outside the range the comment below gives, so the mapping clamps at each end.
  EXPECT_NEAR(RawIndexCurl(open, 1.0f), 0.0f, 1e-5f);
  EXPECT_NEAR(RawGrasp(open, 1.0f), 0.0f, 1e-5f);
  HandJoints fist = open;
  auto fold = [&](XrHandJointEXT tip, XrHandJointEXT proximal, float length) {
    fist[tip] = {fist[proximal].x, fist[proximal].y + length, 0.02f * 0};
  };
  fold(XR_HAND_JOINT_INDEX_TIP_EXT, XR_HAND_JOINT_INDEX_PROXIMAL_EXT, 0.03f);
  fold(XR_HAND_JOINT_MIDDLE_TIP_EXT, XR_HAND_JOINT_MIDDLE_PROXIMAL_EXT, 0.03f);
  fold(XR_HAND_JOINT_RING_TIP_EXT, XR_HAND_JOINT_RING_PROXIMAL_EXT, 0.03f);
  fold(XR_HAND_JOINT_LITTLE_TIP_EXT, XR_HAND_JOINT_LITTLE_PROXIMAL_EXT, 0.03f);
  EXPECT_NEAR(RawIndexCurl(fist, 1.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(RawGrasp(fist, 1.0f), 1.0f, 1e-5f);
  // Half way along the index range (5.7 cm + 2.4 cm).
  HandJoints half = open;
  half[XR_HAND_JOINT_INDEX_TIP_EXT] = {0.03f, 1.09f + 0.081f, 0};
  EXPECT_NEAR(RawIndexCurl(half, 1.0f), 0.5f, 1e-3f);
}

TEST(HandGestures, ThumbExtendedHasHysteresis) {
  FingerTunables t;
  ThumbShape straight{-0.95f, 0.09f};
  ThumbShape between{-0.7f, 0.08f};
  ThumbShape bent{-0.5f, 0.08f};
  ThumbShape tucked{-0.95f, 0.07f};
  // A shape that meets only the release side of the thresholds keeps the previous state. "between"
  // stays extended if it was and stays bent if it was not, while "bent" and "tucked" each release.
  EXPECT_TRUE(NextThumbExtended(false, straight, t));
  EXPECT_TRUE(NextThumbExtended(true, between, t));
  EXPECT_FALSE(NextThumbExtended(false, between, t));
  EXPECT_FALSE(NextThumbExtended(true, bent, t));
  EXPECT_FALSE(NextThumbExtended(true, tucked, t));
}

TEST(HandGestures, OrientationAxesOfAnUprightRightHand) {
  XrQuaternionf q = TrackedHandOrientation(OpenHand(), false);
  // forward (y) is up the hand, x towards the index side (+x), z = x cross y.
  EXPECT_NEAR(q.w, 1.0f, 1e-4f);
  XrQuaternionf left = TrackedHandOrientation(OpenHand(), true);
  // The left hand's lateral axis is flipped: a half turn about y.
  EXPECT_NEAR(std::fabs(left.y), 1.0f, 1e-4f);
}

class CalibrationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes from sharing a directory.
    dir_ = fs::temp_directory_path() / ("qv-calib-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, before the test
    // reads the file back.
    std::ofstream(dir_ / name) << text;
  }
  fs::path dir_;
};

TEST_F(CalibrationFileTest, GripDefaultsFileValuesAndReload) {
  GripCalibration grip((dir_ / "hand_grip.txt").string());
  GripOffset left = grip.ForHand(0);
  // Without a file the defaults hold: the rotation x is 0.8214, and the translation x is +0.03 for
  // the left hand and −0.03 for the right.
  EXPECT_NEAR(left.rotation.x, 0.8214f, 1e-4f);
  EXPECT_NEAR(left.translation.x, 0.03f, 1e-6f);
  EXPECT_NEAR(grip.ForHand(1).translation.x, -0.03f, 1e-6f);

  Write("hand_grip.txt", "90,0,0,0.01,0.02,0.03\n");
  // The modification time is pushed ahead so the file reads as changed and is reloaded on the next
  // ForHand call.
  fs::last_write_time(dir_ / "hand_grip.txt", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  left = grip.ForHand(0);
  // A 90° turn about x gives the quaternion (√0.5, 0, 0, √0.5).
  EXPECT_NEAR(left.rotation.x, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(left.rotation.w, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(left.translation.z, 0.03f, 1e-6f);
  // A single line serves both hands.
  EXPECT_NEAR(grip.ForHand(1).translation.y, 0.02f, 1e-6f);

  Write("hand_grip.txt", "1,2,broken\n");
  fs::last_write_time(dir_ / "hand_grip.txt", fs::file_time_type::clock::now() + std::chrono::seconds(10));
  // An unparsable line gives the identity rotation and zero offset, not the defaults and not the
  // previous 90° values.
  EXPECT_FLOAT_EQ(grip.ForHand(0).rotation.w, 1.0f);
  EXPECT_FLOAT_EQ(grip.ForHand(0).translation.x, 0.0f);
}

TEST_F(CalibrationFileTest, FingerTunablesFromFileOrDefaults) {
  FingerCalibration fingers((dir_ / "hand_fingers.txt").string());
  EXPECT_FLOAT_EQ(fingers.Get().smoothing, 0.4f);
  Write("hand_fingers.txt", "1.5,0.5,0,-0.9,-0.6\n");
  fs::last_write_time(dir_ / "hand_fingers.txt", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  FingerTunables t = fingers.Get();
  // The first field is the index gain, the third the smoothing and the fifth the thumb release.
  EXPECT_FLOAT_EQ(t.index_gain, 1.5f);
  EXPECT_FLOAT_EQ(t.smoothing, 0.0f);
  EXPECT_FLOAT_EQ(t.thumb_release, -0.6f);
  Write("hand_fingers.txt", "2,nan-ish\n");
  fs::last_write_time(dir_ / "hand_fingers.txt", fs::file_time_type::clock::now() + std::chrono::seconds(10));
  // After an unparsable file the index gain reads 1.0, not the 1.5 loaded before.
  EXPECT_FLOAT_EQ(fingers.Get().index_gain, 1.0f);
}

TEST(ControllerTuningEnv, ProfilesAndRanges) {
  auto with = [](std::map<std::string, std::string> env) {
    // The lookup lambda has no captures, so it reaches the map through this static. The static
    // points at the by-value env parameter and is valid only during the ControllerTuningFrom call.
    static std::map<std::string, std::string>* current = nullptr;
    current = &env;
    return ControllerTuningFrom([](const char* name) -> const char* {
      auto it = current->find(name);
      return it == current->end() ? nullptr : it->second.c_str();
    });
  };
  ControllerTuning smooth = with({{"KEST_CTRL_PROFILE", "SMOOTH"}});
  // The profile name is lower-cased, and the smooth profile sets a 70 ms downstream delay with
  // rotation prediction off.
  EXPECT_EQ(smooth.profile, "smooth");
  EXPECT_DOUBLE_EQ(smooth.downstream_ms, 70.0);
  EXPECT_FALSE(smooth.predict_rotation);
  ControllerTuning odd = with({{"KEST_CTRL_DOWNSTREAM_MS", "500"}, {"KEST_CTRL_PREDICT_MS", "900"},
                               {"KEST_HAND_HOLD_SEC", "-1"}, {"KEST_CTRL_PREDICT_ROT", "0"}});
  // Out-of-range values are clamped, not rejected: 500 becomes 100, 900 becomes 120 and −1 becomes
  // 0.
  EXPECT_DOUBLE_EQ(odd.downstream_ms, 100.0);
  EXPECT_DOUBLE_EQ(*odd.fixed_horizon_ms, 120.0);
  EXPECT_DOUBLE_EQ(odd.hand_hold_seconds, 0.0);
  EXPECT_FALSE(odd.predict_rotation);
}

// InputManager with scripted tracking, the real hand slots of the server
// library and a clock the test moves.
class InputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavsrv::settings::INPUT_MODE.store(0);
    InputManager::Settings settings;
    settings.now_ns = [this] { return now_ns_; };
    settings.grip_file = "/nonexistent/hand_grip.txt";
    settings.fingers_file = "/nonexistent/hand_fingers.txt";
    // A zero horizon turns prediction off, so the poses read back are the ones sent.
    settings.tuning.fixed_horizon_ms = 0.0;  // no prediction: poses as sent
    input_ = std::make_unique<InputManager>(settings);
  }
  void TearDown() override {
    // The hand slots and INPUT_MODE are global in the server library, so both are reset to stop
    // tracked hands from leaking into the next test.
    tavsrv::settings::INPUT_MODE.store(0);
    StoreHand(0, false, OpenHand());
    StoreHand(1, false, OpenHand());
  }
  static void StoreHand(int hand, bool tracked, const HandJoints& joints) {
    tavsrv::protocol::HandPacket packet;
    packet.hand = static_cast<uint8_t>(hand);
    packet.tracked = tracked;
    // Joint 0 (the palm in OpenXR) is not sent, and positions[i − 1] holds joint i. The palm read
    // back later equals 1.03, the midpoint of the wrist at 1.00 and the middle metacarpal at 1.06.
    for (int i = 1; i < XR_HAND_JOINT_COUNT_EXT; ++i) packet.positions[i - 1] = {joints[i].x, joints[i].y, joints[i].z};
    tavsrv::hands::store(packet, tavsrv::hands::Clock::now());
  }
  void ConnectRight(float trigger, uint32_t buttons = 0) {
    auto& c = tracking_.sample.controllers[1];
    c.pose = {{0, 0, 0, 1}, {0.3f, 1.2f, -0.3f}};
    c.trigger = trigger;
    c.grip = 0.8f;
    c.thumbstick_x = -0.5f;
    c.thumbstick_y = 0.25f;
    // Connected, tracked and position-fresh flags make the right pose usable as sent.
    tracking_.sample.flags = kRightConnected | kRightTracked | kRightPositionFresh;
    tracking_.sample.buttons = buttons;
  }
  int64_t now_ns_ = 1'000'000'000;
  ScriptedTracking tracking_;
  std::unique_ptr<InputManager> input_;
};

TEST_F(InputManagerTest, WithoutReceiverSimpleControllerAndInactive) {
  EXPECT_EQ(input_->GetCurrentInteractionProfile(InputManager::Left), "/interaction_profiles/khr/simple_controller");
  EXPECT_FALSE(input_->IsInputDeviceActive(InputManager::Left));
  XrPosef pose = input_->GetControllerPose(InputManager::Right);
  // With no receiver, the right controller reports a default pose at (0.2, 1.3).
  EXPECT_FLOAT_EQ(pose.position.x, 0.2f);
  EXPECT_FLOAT_EQ(pose.position.y, 1.3f);
  input_->SetAutomationInteractionProfile(InputManager::Left, "/interaction_profiles/oculus/touch_controller", false);
  // Setting an automation profile with false leaves the current profile empty.
  EXPECT_EQ(input_->GetCurrentInteractionProfile(InputManager::Left), "");
  EXPECT_FALSE(input_->IsInputDeviceActive(InputManager::Left));
}

TEST_F(InputManagerTest, ControllerInputsAndComponentTable) {
  input_->SetTrackingReceiver(&tracking_);
  input_->SetStreamingClientName("Quest 3 and quest 2");
  ConnectRight(0.75f, kButtonA | kButtonMenu | kButtonRightThumbstick);
  input_->Update(0.011f);
  const auto R = InputManager::Right;
  EXPECT_TRUE(input_->IsControllerActive(R));
  EXPECT_FALSE(input_->IsControllerActive(InputManager::Left));
  EXPECT_TRUE(input_->IsProfileActive(R));
  EXPECT_EQ(input_->GetCurrentInteractionProfile(R), "/interaction_profiles/meta/touch_plus_controller");
  struct BoolCase {
    const char* component;
    bool value;
  } bools[] = {{"a/click", true},        {"b/click", false},         {"x/click", false} /* left-only */,
               {"menu/click", true},     {"trigger/click", true},    {"squeeze/click", true},
               {"thumbstick/click", true}, {"trigger/touch", true}, {"pinch_ext/ready_ext", false},
               {"unknown/click", false}};
  for (const auto& c : bools) EXPECT_EQ(input_->GetButtonClick(R, c.component), c.value) << c.component;
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(R, "trigger/value"), 0.75f);
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(R, "squeeze/value"), 0.8f);
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(R, "thumbstick/y"), 0.25f);
  // A boolean component read as a float gives 1.0 when pressed.
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(R, "a/click"), 1.0f);
  XrVector2f stick = input_->GetVector2fComponent(R, "thumbstick");
  EXPECT_FLOAT_EQ(stick.x, -0.5f);
  // Another profile's hand-interaction components answer nothing.
  EXPECT_FLOAT_EQ(input_->GetFloatComponentForProfile(R, "pinch_ext/value", "/interaction_profiles/oculus/touch_controller"), 0.0f);
  // Aim is the grip pitched down 45 degrees; poke sits 5 cm further along -z.
  XrPosef grip = input_->GetPoseComponent(R, "grip/pose");
  EXPECT_NEAR(grip.position.x, 0.3f, 1e-5f);
  XrPosef aim = input_->GetPoseComponent(R, "aim/pose");
  // Pitching 45° down about x is a half-angle of 22.5° (0.3926991 rad), so x = −sin and w = cos of
  // it.
  EXPECT_NEAR(aim.orientation.x, -std::sin(0.3926991f), 1e-4f);
  EXPECT_NEAR(aim.orientation.w, std::cos(0.3926991f), 1e-4f);
  XrPosef poke = input_->GetPoseComponent(R, "poke_ext/pose");
  // The grip sits at z = −0.3, so 5 cm further gives −0.35.
  EXPECT_NEAR(poke.position.z, -0.35f, 1e-5f);
  // A simulated value takes precedence from then on.
  input_->SetAutomationBoolean(R, "a/click", false);
  EXPECT_FALSE(input_->GetButtonClick(R, "a/click"));
}

TEST_F(InputManagerTest, HandsModeGesturesAndHoldTime) {
  input_->SetTrackingReceiver(&tracking_);
  ConnectRight(0.9f);
  input_->Update(0.011f);
  // Mode 1 switches the right hand to hand tracking. The controller's 0.9 trigger is no longer
  // reported.
  tavsrv::settings::INPUT_MODE.store(1);
  HandJoints pinching = OpenHand();
  pinching[XR_HAND_JOINT_THUMB_TIP_EXT] = {0.03f, 1.19f, 0};  // 1 cm from the index tip
  StoreHand(1, true, pinching);
  input_->Update(0.011f);
  const auto R = InputManager::Right;
  EXPECT_FALSE(input_->IsControllerActive(R));
  EXPECT_FALSE(input_->IsProfileActive(R));
  EXPECT_TRUE(input_->IsHandTrackingActive(R));
  EXPECT_TRUE(input_->IsHandInputEngaged(R));
  // The trigger is the index curl now (a straight finger: 0), not the controller's 0.9.
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(R, "trigger/value"), 0.0f);
  const char* hand_profile = InputManager::kHandInteractionProfile;
  EXPECT_FLOAT_EQ(input_->GetFloatComponentForProfile(R, "pinch_ext/value", hand_profile), 1.0f);
  EXPECT_FLOAT_EQ(input_->GetFloatComponentForProfile(R, "trigger/value", hand_profile), 0.0f);
  EXPECT_TRUE(input_->GetBooleanComponentForProfile(R, "pinch_ext/ready_ext", hand_profile));
  auto profiles = input_->GetActiveInteractionProfiles(R);
  EXPECT_NE(std::find(profiles.begin(), profiles.end(), hand_profile), profiles.end());
  // The grip follows the wrist through the default calibration.
  XrPosef grip = input_->GetControllerPose(R);
  EXPECT_NEAR(grip.position.y, 1.0f, 0.05f);
  XrHandJointLocationEXT joints[XR_HAND_JOINT_COUNT_EXT];
  ASSERT_TRUE(input_->GetHandJointLocations(R, joints, XR_HAND_JOINT_COUNT_EXT));
  EXPECT_FLOAT_EQ(joints[XR_HAND_JOINT_PALM_EXT].pose.position.y, 1.03f);
  // 15 sets all four OpenXR location bits: orientation and position, each valid and tracked.
  EXPECT_EQ(joints[XR_HAND_JOINT_INDEX_TIP_EXT].locationFlags, 15u);

  // The headset stops reporting the hand: tracked for 0.35 s, then lost.
  StoreHand(1, false, pinching);
  // At 300 ms the hand is still held as tracked; by 400 ms it is lost, so the hold lies between
  // the two.
  now_ns_ += 300'000'000;
  input_->Update(0.011f);
  EXPECT_TRUE(input_->IsHandTrackingActive(R));
  now_ns_ += 100'000'000;
  input_->Update(0.011f);
  EXPECT_FALSE(input_->IsHandTrackingActive(R));
  EXPECT_FALSE(input_->GetHandJointLocations(R, joints, XR_HAND_JOINT_COUNT_EXT));

  // Detaching the receiver drops everything tracked.
  tavsrv::settings::INPUT_MODE.store(0);
  input_->Update(0.011f);
  EXPECT_TRUE(input_->IsControllerActive(R));
  input_->SetTrackingReceiver(nullptr);
  // Detaching takes effect at once, with no Update needed.
  EXPECT_FALSE(input_->IsControllerActive(R));
}

TEST_F(InputManagerTest, UntrackedControllerKeepsItsLastPose) {
  input_->SetTrackingReceiver(&tracking_);
  ConnectRight(0.1f);
  input_->Update(0.011f);
  // An all-zero quaternion is not a valid orientation. With the tracked flag cleared it is
  // ignored, and the last tracked pose stays.
  tracking_.sample.controllers[1].pose = {{0, 0, 0, 0}, {0, 0, 0}};
  tracking_.sample.flags = kRightConnected;
  input_->Update(0.011f);
  XrPosef pose = input_->GetControllerPose(InputManager::Right);
  EXPECT_NEAR(pose.position.x, 0.3f, 1e-5f);
  EXPECT_FLOAT_EQ(pose.orientation.w, 1.0f);
  // Buttons and axes still arrive.
  EXPECT_FLOAT_EQ(input_->GetFloatComponent(InputManager::Right, "trigger/value"), 0.1f);
}

TEST_F(InputManagerTest, UntrackedControllerStopsMoving) {
  InputManager::Settings settings;
  settings.now_ns = [this] { return now_ns_; };
  settings.grip_file = "/nonexistent/hand_grip.txt";
  settings.fingers_file = "/nonexistent/hand_fingers.txt";
  settings.tuning.fixed_horizon_ms = 100.0;
  settings.tuning.predict_rotation = true;
  InputManager input(settings);
  input.SetTrackingReceiver(&tracking_);
  ConnectRight(0.1f);
  // At 10 rad/s over the 100 ms horizon the turn would be 1 rad, so the 0.44 rad limit applies.
  tracking_.sample.controllers[1].angular_velocity = {0, 10, 0};
  input.Update(0.011f);
  // Tracked and turning: the prediction turns it ahead, by the full 0.44 rad.
  const XrPosef turning = input.GetControllerPose(InputManager::Right);
  EXPECT_NEAR(2.0f * std::acos(turning.orientation.w), 0.44f, 1e-3f);

  // Untracked, still reporting its last velocities: it stays where it was
  // last seen, not turned on by its last motion.
  tracking_.sample.controllers[1].pose = {{0, 0, 0, 0}, {0, 0, 0}};
  tracking_.sample.flags = kRightConnected;
  XrPosef still{};
  // Sixty 11 ms frames make 660 ms untracked. The pose stays at the last raw pose, without the
  // 0.44 rad predicted turn.
  for (int frame = 0; frame < 60; ++frame) {
    now_ns_ += 11'000'000;
    input.Update(0.011f);
    still = input.GetControllerPose(InputManager::Right);
  }
  EXPECT_NEAR(still.orientation.w, 1.0f, 2e-3f);
  EXPECT_NEAR(still.position.x, 0.3f, 1e-3f);
  input.SetTrackingReceiver(nullptr);
}

}  // namespace
}  // namespace tavrel::testing
