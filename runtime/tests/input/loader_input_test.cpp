// The action system behind the Khronos loader: an application suggests
// bindings, attaches, drives every action type through the conformance
// automation functions, reads them back, and gets the documented result
// codes for misuse.
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "loader_session_fixture.h"

namespace {

// Adds nothing; Start, Path, Action, Suggest, Attach, Get, Stage and Focus come from
// LoaderSessionTest.
class LoaderInputTest : public tavrel::testing::LoaderSessionTest {};

// Order matters: suggest, attach, set simulated values, focus, sync, then read. Values set before
// Focus show up after the first successful sync.
TEST_F(LoaderInputTest, AutomationDrivesEveryActionType) {
  // The automation functions fetched below via Get resolve here; HandTrackingNeedsItsExtension
  // shows one of them refused on an instance without this extension.
  Start({"XR_EXT_conformance_automation"});
  XrPath left = Path("/user/hand/left"), right = Path("/user/hand/right");
  // The set is made by hand here; both names are copied into the fixed-size char arrays of
  // XrActionSetCreateInfo.
  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::strcpy(set_info.actionSetName, "gameplay");
  std::strcpy(set_info.localizedActionSetName, "Gameplay");
  XrActionSet set = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSet(instance_, &set_info, &set), XR_SUCCESS);
  // Each action declares both hands, but only left-hand bindings are suggested, so the right hand
  // is checked as inactive further down.
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
  XrAction throttle = Action(set, "throttle", XR_ACTION_TYPE_FLOAT_INPUT, {left, right});
  XrAction steer = Action(set, "steer", XR_ACTION_TYPE_VECTOR2F_INPUT, {left, right});
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left, right});
  XrAction buzz = Action(set, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {left, right});
  const char* touch = "/interaction_profiles/oculus/touch_controller";
  // A profile path the runtime does not know gets XR_ERROR_PATH_UNSUPPORTED, and the valid
  // suggestion that follows is still accepted.
  EXPECT_EQ(Suggest("/interaction_profiles/nobody/nothing", {{fire, "/user/hand/left/input/x/click"}}),
            XR_ERROR_PATH_UNSUPPORTED);
  ASSERT_EQ(Suggest(touch, {{fire, "/user/hand/left/input/x/click"},
                            {throttle, "/user/hand/left/input/trigger/value"},
                            {steer, "/user/hand/left/input/thumbstick"},
                            {hold, "/user/hand/left/input/aim/pose"},
                            {buzz, "/user/hand/left/output/haptic"}}),
            XR_SUCCESS);
  // Before attach and before focus, a sync of no sets returns the success code
  // XR_SESSION_NOT_FOCUSED rather than an attach error.
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  EXPECT_EQ(xrSyncActions(session_, &sync), XR_SESSION_NOT_FOCUSED);
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &set;
  ASSERT_EQ(xrAttachSessionActionSets(session_, &attach), XR_SUCCESS);

  auto set_active = Get<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT");
  auto set_bool = Get<PFN_xrSetInputDeviceStateBoolEXT>("xrSetInputDeviceStateBoolEXT");
  auto set_float = Get<PFN_xrSetInputDeviceStateFloatEXT>("xrSetInputDeviceStateFloatEXT");
  auto set_vector = Get<PFN_xrSetInputDeviceStateVector2fEXT>("xrSetInputDeviceStateVector2fEXT");
  // The left device is switched on under the touch profile before any of its inputs are set.
  ASSERT_EQ(set_active(session_, Path(touch), left, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool(session_, left, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_float(session_, left, Path("/user/hand/left/input/trigger/value"), 0.625f), XR_SUCCESS);
  ASSERT_EQ(set_vector(session_, left, Path("/user/hand/left/input/thumbstick"), XrVector2f{-1.0f, 0.5f}), XR_SUCCESS);
  // Both paths are well-formed, yet the gamepad input is refused with XR_ERROR_PATH_UNSUPPORTED.
  EXPECT_EQ(set_float(session_, Path("/user/gamepad"), Path("/user/gamepad/input/trigger/value"), 1.0f),
            XR_ERROR_PATH_UNSUPPORTED);
  auto set_location = Get<PFN_xrSetInputDeviceLocationEXT>("xrSetInputDeviceLocationEXT");
  XrSpace stage = Stage();
  // A quarter turn about y, with x, y, z, w in that order, and a position chosen so that each
  // component can be checked after locating.
  const XrPosef placed{{0.0f, 0.7071068f, 0.0f, 0.7071068f}, {-0.15f, 1.05f, -0.3f}};
  ASSERT_EQ(set_location(session_, left, Path("/user/hand/left/input/aim/pose"), stage, placed), XR_SUCCESS);
  Focus();
  // The same empty sync info that was refused before focus now succeeds.
  ASSERT_EQ(xrSyncActions(session_, &sync), XR_SUCCESS);

  XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
  // The left hand reports the profile its device was switched on under.
  ASSERT_EQ(xrGetCurrentInteractionProfile(session_, left, &profile), XR_SUCCESS);
  EXPECT_EQ(profile.interactionProfile, Path(touch));

  XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
  get.action = fire;
  get.subactionPath = left;
  XrActionStateBoolean b{XR_TYPE_ACTION_STATE_BOOLEAN};
  ASSERT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_SUCCESS);
  EXPECT_TRUE(b.isActive);
  EXPECT_TRUE(b.currentState);
  // changedSinceLastSync is true because this first sync sees the click go from false to true.
  EXPECT_TRUE(b.changedSinceLastSync);
  // get keeps subactionPath left; only the action changes for each read.
  get.action = throttle;
  XrActionStateFloat f{XR_TYPE_ACTION_STATE_FLOAT};
  ASSERT_EQ(xrGetActionStateFloat(session_, &get, &f), XR_SUCCESS);
  EXPECT_FLOAT_EQ(f.currentState, 0.625f);
  // A float action read through the boolean getter is refused without touching the earlier result.
  EXPECT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_ERROR_ACTION_TYPE_MISMATCH);
  get.action = steer;
  XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
  ASSERT_EQ(xrGetActionStateVector2f(session_, &get, &v), XR_SUCCESS);
  EXPECT_FLOAT_EQ(v.currentState.x, -1.0f);
  EXPECT_FLOAT_EQ(v.currentState.y, 0.5f);
  get.action = hold;
  XrActionStatePose p{XR_TYPE_ACTION_STATE_POSE};
  ASSERT_EQ(xrGetActionStatePose(session_, &get, &p), XR_SUCCESS);
  EXPECT_TRUE(p.isActive);
  // The simulated location drives the pose action's space.
  XrActionSpaceCreateInfo space_info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
  space_info.action = hold;
  space_info.subactionPath = left;
  space_info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
  XrSpace hold_space = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSpace(session_, &space_info, &hold_space), XR_SUCCESS);
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  // Time 1 is an arbitrary nonzero time; the hand-tracker test shows time 0 refused with
  // XR_ERROR_TIME_INVALID.
  ASSERT_EQ(xrLocateSpace(hold_space, stage, 1, &location), XR_SUCCESS);
  EXPECT_EQ(location.locationFlags, 15u);
  EXPECT_NEAR(location.pose.position.x, -0.15f, 1e-5f);
  EXPECT_NEAR(location.pose.position.y, 1.05f, 1e-5f);
  EXPECT_NEAR(location.pose.position.z, -0.3f, 1e-5f);
  // Only the nonzero y and w components of the rotation are checked.
  EXPECT_NEAR(location.pose.orientation.y, 0.7071068f, 1e-5f);
  EXPECT_NEAR(location.pose.orientation.w, 0.7071068f, 1e-5f);

  // Vibration output: accepted on the focused session with no client listening.
  XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
  haptic.action = buzz;
  haptic.subactionPath = left;
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  vibration.amplitude = 0.5f;
  // XR_MIN_HAPTIC_DURATION asks for the shortest pulse the runtime supports.
  vibration.duration = XR_MIN_HAPTIC_DURATION;
  EXPECT_EQ(xrApplyHapticFeedback(session_, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)), XR_SUCCESS);
  EXPECT_EQ(xrStopHapticFeedback(session_, &haptic), XR_SUCCESS);

  // The right hand has no simulated device and no client: inactive.
  get.action = fire;
  get.subactionPath = right;
  // Reading an inactive action is not an error: the call succeeds and isActive carries the answer.
  ASSERT_EQ(xrGetActionStateBoolean(session_, &get, &b), XR_SUCCESS);
  EXPECT_FALSE(b.isActive);

  XrBoundSourcesForActionEnumerateInfo bound{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
  bound.action = throttle;
  uint32_t count = 0;
  // Two calls: capacity 0 with a null array only reports the count, then one slot is filled.
  ASSERT_EQ(xrEnumerateBoundSourcesForAction(session_, &bound, 0, &count, nullptr), XR_SUCCESS);
  // throttle has one suggested binding, the left trigger, so it has one source.
  ASSERT_EQ(count, 1u);
  XrPath source = XR_NULL_PATH;
  ASSERT_EQ(xrEnumerateBoundSourcesForAction(session_, &bound, 1, &count, &source), XR_SUCCESS);
  EXPECT_EQ(source, Path("/user/hand/left/input/trigger/value"));
  XrInputSourceLocalizedNameGetInfo name_info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
  name_info.sourcePath = source;
  // Asking for both the user path and the component yields a name naming both the hand and the
  // trigger.
  name_info.whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT | XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
  char name[64] = {};
  // count is reused here for the name's required length.
  ASSERT_EQ(xrGetInputSourceLocalizedName(session_, &name_info, sizeof(name), &count, name), XR_SUCCESS);
  EXPECT_STREQ(name, "Left Hand Trigger");
}

// A label, a call that returns only its XrResult, and the code that call must return.
struct MisuseCase {
  const char* what;
  std::function<XrResult()> call;
  XrResult expected;
};

// Cases run in list order on the same session, so a case can rely on what an earlier one left, as
// the attach after a failed attach does.
void ExpectResults(const std::vector<MisuseCase>& cases) {
  for (const MisuseCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

// Misuse of the action system before and after attaching: each call gets
// its result code and leaves the state usable.
TEST_F(LoaderInputTest, MisuseGetsItsResultCodes) {
  Start({"XR_EXT_conformance_automation"});
  XrPath left = Path("/user/hand/left"), right = Path("/user/hand/right");
  XrPath gamepad = Path("/user/gamepad"), head = Path("/user/head");
  // Expected to get XR_ERROR_PATH_INVALID, unlike real paths an action lacks, which get
  // XR_ERROR_PATH_UNSUPPORTED.
  const XrPath never_made = XrPath{0x7fff0000};
  // A handle the runtime never issued, used to draw XR_ERROR_HANDLE_INVALID.
  const XrAction bogus_action = reinterpret_cast<XrAction>(uintptr_t{0xbad0});
  XrActionSet set = ActionSet("play");
  XrActionSet other = ActionSet("menu");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
  XrAction throttle = Action(set, "throttle", XR_ACTION_TYPE_FLOAT_INPUT, {left, right});
  XrAction steer = Action(set, "steer", XR_ACTION_TYPE_VECTOR2F_INPUT, {left, right});
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left, right});
  XrAction buzz = Action(set, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {left, right});
  // stray sits in menu, which is never attached.
  XrAction stray = Action(other, "stray", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  const char* touch = "/interaction_profiles/oculus/touch_controller";
  // Only fire and buzz get bindings; the other actions exist to draw type-mismatch results.
  ASSERT_EQ(Suggest(touch, {{fire, "/user/hand/left/input/x/click"}, {buzz, "/user/hand/left/output/haptic"}}),
            XR_SUCCESS);

  // Each lambda builds fresh info and state structs and returns only the result code. The float,
  // vector and pose lambdas leave subactionPath at XR_NULL_PATH.
  auto boolean = [&](XrAction action, XrPath subaction) {
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = action;
    info.subactionPath = subaction;
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    return xrGetActionStateBoolean(session_, &info, &state);
  };
  auto floating = [&](XrAction action) {
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = action;
    XrActionStateFloat state{XR_TYPE_ACTION_STATE_FLOAT};
    return xrGetActionStateFloat(session_, &info, &state);
  };
  auto vector = [&](XrAction action) {
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = action;
    XrActionStateVector2f state{XR_TYPE_ACTION_STATE_VECTOR2F};
    return xrGetActionStateVector2f(session_, &info, &state);
  };
  auto pose = [&](XrAction action) {
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = action;
    XrActionStatePose state{XR_TYPE_ACTION_STATE_POSE};
    return xrGetActionStatePose(session_, &info, &state);
  };
  // An empty sync info: no sets are listed, so the result depends only on session state.
  auto sync = [&] {
    XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
    return xrSyncActions(session_, &info);
  };
  auto profile = [&](XrPath top_level) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    return xrGetCurrentInteractionProfile(session_, top_level, &state);
  };
  auto bound = [&](XrAction action) {
    XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
    info.action = action;
    uint32_t count = 0;
    // Capacity 0 with a null array, so only the count query is made.
    return xrEnumerateBoundSourcesForAction(session_, &info, 0, &count, nullptr);
  };
  auto vibrate = [&](XrAction action, XrPath subaction) {
    XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
    info.action = action;
    info.subactionPath = subaction;
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.amplitude = 1.0f;
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    return xrApplyHapticFeedback(session_, &info, reinterpret_cast<XrHapticBaseHeader*>(&vibration));
  };
  auto stop = [&](XrAction action) {
    XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
    info.action = action;
    return xrStopHapticFeedback(session_, &info);
  };
  // No subaction path is set, so only the action's type decides the result.
  auto action_space = [&](XrAction action) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.action = action;
    info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    return xrCreateActionSpace(session_, &info, &space);
  };

  // Before attach, every read or haptic call gets XR_ERROR_ACTIONSET_NOT_ATTACHED, except the
  // empty sync, which still gets XR_SESSION_NOT_FOCUSED. The attach with one unknown handle fails
  // as a whole, which the last case proves by attaching set successfully.
  ExpectResults({
      {"sync of no set before attach", sync, XR_SESSION_NOT_FOCUSED},
      {"state before attach", [&] { return boolean(fire, XR_NULL_PATH); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"profile before attach", [&] { return profile(left); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"bound sources before attach", [&] { return bound(fire); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"haptics before attach", [&] { return vibrate(buzz, left); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"stop before attach", [&] { return stop(buzz); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"attach nothing", [&] { return Attach({}); }, XR_ERROR_VALIDATION_FAILURE},
      {"attach an unknown set", [&] { return Attach({set, reinterpret_cast<XrActionSet>(uintptr_t{0xbad1})}); },
       XR_ERROR_HANDLE_INVALID},
      {"attach after the failed one", [&] { return Attach({set}); }, XR_SUCCESS},
  });

  // The automation functions are fetched after attach and used below both for misuse and for the
  // final recovery.
  auto set_active = Get<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT");
  auto set_bool = Get<PFN_xrSetInputDeviceStateBoolEXT>("xrSetInputDeviceStateBoolEXT");
  auto set_location = Get<PFN_xrSetInputDeviceLocationEXT>("xrSetInputDeviceLocationEXT");
  XrSpace stage = Stage();
  const XrPosef identity{{0, 0, 0, 1}, {0, 0, 0}};
  // The session is attached but still not focused, so sync, haptics and stop get
  // XR_SESSION_NOT_FOCUSED while type and path checks still report their own errors.
  ExpectResults({
      {"attach twice", [&] { return Attach({set}); }, XR_ERROR_ACTIONSETS_ALREADY_ATTACHED},
      {"suggest after attach", [&] { return Suggest(touch, {{fire, "/user/hand/right/input/a/click"}}); },
       XR_ERROR_ACTIONSETS_ALREADY_ATTACHED},
      {"create in an attached set",
       [&] {
         // Creating an action in a set that is already attached is refused the same way as a late
         // suggestion.
         XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
         std::strcpy(info.actionName, "late");
         std::strcpy(info.localizedActionName, "late");
         info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
         XrAction late = XR_NULL_HANDLE;
         return xrCreateAction(set, &info, &late);
       },
       XR_ERROR_ACTIONSETS_ALREADY_ATTACHED},
      {"sync of an unfocused session", sync, XR_SESSION_NOT_FOCUSED},
      {"boolean of a float action", [&] { return boolean(throttle, XR_NULL_PATH); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"float of a boolean action", [&] { return floating(fire); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"vector of a pose action", [&] { return vector(hold); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"pose of a vector action", [&] { return pose(steer); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"haptics on an input action", [&] { return vibrate(fire, XR_NULL_PATH); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"space of a boolean action", [&] { return action_space(fire); }, XR_ERROR_ACTION_TYPE_MISMATCH},
      {"action of an unattached set", [&] { return boolean(stray, XR_NULL_PATH); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"bound sources of an unattached set", [&] { return bound(stray); }, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"unknown action", [&] { return boolean(bogus_action, XR_NULL_PATH); }, XR_ERROR_HANDLE_INVALID},
      {"unknown action for bound sources", [&] { return bound(bogus_action); }, XR_ERROR_HANDLE_INVALID},
      {"subaction path the action lacks", [&] { return boolean(fire, gamepad); }, XR_ERROR_PATH_UNSUPPORTED},
      {"subaction path never made", [&] { return boolean(fire, never_made); }, XR_ERROR_PATH_INVALID},
      {"haptics on a subaction path the action lacks", [&] { return vibrate(buzz, head); }, XR_ERROR_PATH_UNSUPPORTED},
      {"profile of the head", [&] { return profile(head); }, XR_ERROR_PATH_UNSUPPORTED},
      {"profile of a path never made", [&] { return profile(never_made); }, XR_ERROR_PATH_INVALID},
      {"haptics on an unfocused session", [&] { return vibrate(buzz, left); }, XR_SESSION_NOT_FOCUSED},
      {"stop on an unfocused session", [&] { return stop(buzz); }, XR_SESSION_NOT_FOCUSED},
      {"null state",
       [&] {
         // A null output state is a validation failure even for an action of the right type.
         XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
         info.action = throttle;
         return xrGetActionStateFloat(session_, &info, nullptr);
       },
       XR_ERROR_VALIDATION_FAILURE},
      {"null sync info", [&] { return xrSyncActions(session_, nullptr); }, XR_ERROR_VALIDATION_FAILURE},
      {"null bound-source count",
       [&] {
         XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
         info.action = fire;
         // A null count output is refused even when capacity is 0.
         return xrEnumerateBoundSourcesForAction(session_, &info, 0, nullptr, nullptr);
       },
       XR_ERROR_VALIDATION_FAILURE},
      {"localized name without info",
       [&] {
         // A null get-info struct is refused before any source is looked at.
         uint32_t count = 0;
         return xrGetInputSourceLocalizedName(session_, nullptr, 0, &count, nullptr);
       },
       XR_ERROR_VALIDATION_FAILURE},
      {"localized name into a short buffer",
       [&] {
         // The component name needs more than the 4 bytes offered, so the call reports
         // XR_ERROR_SIZE_INSUFFICIENT.
         XrInputSourceLocalizedNameGetInfo info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
         info.sourcePath = Path("/user/hand/left/input/x/click");
         info.whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
         uint32_t count = 0;
         char buffer[4] = {};
         return xrGetInputSourceLocalizedName(session_, &info, sizeof(buffer), &count, buffer);
       },
       XR_ERROR_SIZE_INSUFFICIENT},
      {"simulated gamepad", [&] { return set_bool(session_, gamepad, Path("/user/gamepad/input/a/click"), XR_TRUE); },
       XR_ERROR_PATH_UNSUPPORTED},
      {"simulated input without a component", [&] { return set_bool(session_, left, left, XR_TRUE); },
       XR_ERROR_PATH_INVALID},
      {"simulated device without a profile", [&] { return set_active(session_, XR_NULL_PATH, left, XR_TRUE); },
       XR_ERROR_PATH_INVALID},
      {"simulated device on the head", [&] { return set_active(session_, Path(touch), head, XR_TRUE); },
       XR_ERROR_PATH_UNSUPPORTED},
      {"simulated location in an unknown space",
       [&] {
         // The space handle was never issued; the device and component paths are both valid.
         return set_location(session_, left, Path("/user/hand/left/input/aim/pose"),
                             reinterpret_cast<XrSpace>(uintptr_t{0xbad2}), identity);
       },
       XR_ERROR_HANDLE_INVALID},
      {"simulated location without a component",
       [&] { return set_location(session_, left, Path("/user/hand/left/input"), stage, identity); },
       XR_ERROR_PATH_INVALID},
  });

  // After all that the state still answers.
  Focus();
  // After every failure above, a focused session still switches the device on, syncs and reads the
  // click.
  ASSERT_EQ(set_active(session_, Path(touch), left, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool(session_, left, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(sync(), XR_SUCCESS);
  // subactionPath is left at XR_NULL_PATH, so the state combines every hand fire has.
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = fire;
  XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
  ASSERT_EQ(xrGetActionStateBoolean(session_, &info, &state), XR_SUCCESS);
  EXPECT_TRUE(state.isActive);
  EXPECT_TRUE(state.currentState);
}

// Hand trackers: misuse on an instance with the extension.
TEST_F(LoaderInputTest, HandTrackerMisuseGetsItsResultCodes) {
  // Only hand tracking is enabled; the tracker functions below are fetched with Get.
  Start({"XR_EXT_hand_tracking"});
  auto create = Get<PFN_xrCreateHandTrackerEXT>("xrCreateHandTrackerEXT");
  auto destroy = Get<PFN_xrDestroyHandTrackerEXT>("xrDestroyHandTrackerEXT");
  auto locate = Get<PFN_xrLocateHandJointsEXT>("xrLocateHandJointsEXT");
  XrHandTrackerCreateInfoEXT info{XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT};
  info.hand = XR_HAND_LEFT_EXT;
  info.handJointSet = XR_HAND_JOINT_SET_DEFAULT_EXT;
  XrHandTrackerEXT tracker = XR_NULL_HANDLE;
  ASSERT_EQ(create(session_, &info, &tracker), XR_SUCCESS);
  XrSpace stage = Stage();
  // Both arrays hold XR_HAND_JOINT_COUNT_EXT entries, the count a valid request must give; the
  // cases below use 25 as a wrong count.
  XrHandJointLocationEXT joints[XR_HAND_JOINT_COUNT_EXT];
  XrHandJointVelocityEXT velocities[XR_HAND_JOINT_COUNT_EXT];
  XrHandJointVelocitiesEXT velocity_block{XR_TYPE_HAND_JOINT_VELOCITIES_EXT};
  XrHandJointLocationsEXT locations{XR_TYPE_HAND_JOINT_LOCATIONS_EXT};
  XrHandJointsLocateInfoEXT locate_info{XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT};
  // Rebuilds all three structs so that each case's spoil starts from a valid request. The velocity
  // block is not chained unless a spoil or the caller sets locations.next.
  auto reset = [&] {
    velocity_block = XrHandJointVelocitiesEXT{XR_TYPE_HAND_JOINT_VELOCITIES_EXT};
    velocity_block.jointCount = XR_HAND_JOINT_COUNT_EXT;
    velocity_block.jointVelocities = velocities;
    locations = XrHandJointLocationsEXT{XR_TYPE_HAND_JOINT_LOCATIONS_EXT};
    locations.jointCount = XR_HAND_JOINT_COUNT_EXT;
    locations.jointLocations = joints;
    locate_info = XrHandJointsLocateInfoEXT{XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT};
    locate_info.baseSpace = stage;
    locate_info.time = 1;
  };
  // One spoil per call: reset, make one field wrong, locate, and return the result.
  auto run = [&](const std::function<void()>& spoil) {
    reset();
    spoil();
    return locate(tracker, &locate_info, &locations);
  };
  // The unspoiled request succeeds although no client supplies hand data.
  ExpectResults({
      {"no client: inactive", [&] { return run([] {}); }, XR_SUCCESS},
      {"time zero", [&] { return run([&] { locate_info.time = 0; }); }, XR_ERROR_TIME_INVALID},
      {"25 joints", [&] { return run([&] { locations.jointCount = 25; }); }, XR_ERROR_VALIDATION_FAILURE},
      {"no joint array", [&] { return run([&] { locations.jointLocations = nullptr; }); }, XR_ERROR_VALIDATION_FAILURE},
      {"25 velocities",
       [&] {
         return run([&] {
           velocity_block.jointCount = 25;
           locations.next = &velocity_block;
         });
       },
       XR_ERROR_VALIDATION_FAILURE},
      {"no locate info", [&] { return locate(tracker, nullptr, &locations); }, XR_ERROR_VALIDATION_FAILURE},
      {"no create info", [&] { return create(session_, nullptr, &tracker); }, XR_ERROR_VALIDATION_FAILURE},
      {"destroy an unknown tracker",
       [&] { return destroy(reinterpret_cast<XrHandTrackerEXT>(uintptr_t{0xbad3})); }, XR_ERROR_HANDLE_INVALID},
  });
  // A valid request with the velocity block chained. A flag value is preset so that the zero read
  // back proves the runtime wrote the block.
  reset();
  locations.next = &velocity_block;
  velocities[2].velocityFlags = 7;
  ASSERT_EQ(locate(tracker, &locate_info, &locations), XR_SUCCESS);
  EXPECT_FALSE(locations.isActive);
  // With the tracker inactive, the wrist reads no location flags and an identity rotation.
  EXPECT_EQ(joints[XR_HAND_JOINT_WRIST_EXT].locationFlags, 0u);
  EXPECT_EQ(joints[XR_HAND_JOINT_WRIST_EXT].pose.orientation.w, 1.0f);
  EXPECT_EQ(velocities[2].velocityFlags, 0u);
  // Destroyed last, after every case that locates through it.
  EXPECT_EQ(destroy(tracker), XR_SUCCESS);
}

TEST_F(LoaderInputTest, HandTrackingNeedsItsExtension) {
  Start({});
  PFN_xrVoidFunction function = nullptr;
  // Without XR_EXT_hand_tracking or the conformance automation extension, both entry points are
  // refused at lookup.
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrCreateHandTrackerEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(xrGetInstanceProcAddr(instance_, "xrSetInputDeviceActiveEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

}  // namespace
