// The action system through the runtime's entry functions: bindings,
// attachment, sync, the four state queries, interaction profiles, bound
// sources, localized names, simulated input, action spaces, hand trackers
// and the result codes of misuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "hands/hands_receiver.h"
#include "input/input_manager.h"
#include "input_test_fixture.h"
#include "settings/input_mode.h"

namespace tavrel::testing {
namespace {

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";
constexpr const char* kHandProfile = "/interaction_profiles/ext/hand_interaction_ext";

class ActionSystemTest : public InputSessionTest {
 protected:
  void SetUp() override {
    InputSessionTest::SetUp();
    // INPUT_MODE is a process-wide atomic. Tests that store 1 to switch input to hands rely on
    // every test starting from 0, where controllers drive input.
    tavsrv::settings::INPUT_MODE.store(0);
  }
  // Cleanup undoes the global state that a test can leave behind, since the input mode and the
  // hand store outlive the session that one test creates.
  void TearDown() override {
    // Tests register a ScriptedTracking object that lives on their own stack. Clearing the
    // receiver keeps the InputManager from holding a pointer to it after the test body has
    // returned. The session check skips this for tests that never made a session.
    if (session_ != XR_NULL_HANDLE && SessionObject()) SessionObject()->Input().SetTrackingReceiver(nullptr);
    tavsrv::settings::INPUT_MODE.store(0);
    // Hand packets go into a store that is not tied to the session. Writing an untracked packet
    // for hands 0 and 1 stops joints stored by one test from showing up as tracked in the next.
    for (uint8_t hand : {0, 1}) {
      tavsrv::protocol::HandPacket untracked;
      untracked.hand = hand;
      tavsrv::hands::store(untracked, tavsrv::hands::Clock::now());
    }
    InputSessionTest::TearDown();
  }
  // One set with an action of each type on both hands, suggested for touch.
  void MakeStandardActions() {
    // Each action lists both hands as subaction paths, so its state can be read per hand or with
    // XR_NULL_PATH for the value combined over both hands.
    left_ = Path("/user/hand/left");
    right_ = Path("/user/hand/right");
    set_ = MakeActionSet("gameplay");
    select_ = MakeAction(set_, "select", XR_ACTION_TYPE_BOOLEAN_INPUT, {left_, right_});
    squeeze_ = MakeAction(set_, "squeeze", XR_ACTION_TYPE_FLOAT_INPUT, {left_, right_});
    move_ = MakeAction(set_, "move", XR_ACTION_TYPE_VECTOR2F_INPUT, {left_, right_});
    grip_ = MakeAction(set_, "grip", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
    buzz_ = MakeAction(set_, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {left_, right_});
    // squeeze_ gets two right-hand sources, trigger and squeeze, so the tests can check how one
    // hand's several values combine. move_ and buzz_ are bound on the right hand only, and every
    // binding here is for the Touch profile.
    ASSERT_EQ(Suggest(kTouch, {{select_, "/user/hand/right/input/a/click"},
                               {select_, "/user/hand/left/input/x/click"},
                               {squeeze_, "/user/hand/right/input/trigger/value"},
                               {squeeze_, "/user/hand/right/input/squeeze/value"},
                               {squeeze_, "/user/hand/left/input/squeeze/value"},
                               {move_, "/user/hand/right/input/thumbstick"},
                               {grip_, "/user/hand/right/input/grip/pose"},
                               {grip_, "/user/hand/left/input/grip/pose"},
                               {buzz_, "/user/hand/right/output/haptic"}}),
              XR_SUCCESS);
  }
  XrSpace MakeReference(XrReferenceSpaceType type) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = type;
    // The identity offset makes the created space coincide with the reference space itself.
    info.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(XrFn<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace")(session_, &info, &space), XR_SUCCESS);
    return space;
  }
  XrSpace MakeActionSpace(XrAction action, XrPath subaction) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.action = action;
    info.subactionPath = subaction;
    // With an identity offset, locating this space yields the bound pose itself, which is what the
    // tests compare against the values they set.
    info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(XrFn<PFN_xrCreateActionSpace>("xrCreateActionSpace")(session_, &info, &space), XR_SUCCESS);
    return space;
  }
  XrSpaceLocation Locate(XrSpace space, XrSpace base) {
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    // A fixed nonzero time is used. EXPECT rather than ASSERT lets the caller still inspect the
    // returned flags, which several tests check.
    EXPECT_EQ(XrFn<PFN_xrLocateSpace>("xrLocateSpace")(space, base, 1, &location), XR_SUCCESS);
    return location;
  }
  std::vector<std::string> BoundSources(XrAction action) {
    XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
    info.action = action;
    auto enumerate = XrFn<PFN_xrEnumerateBoundSourcesForAction>("xrEnumerateBoundSourcesForAction");
    uint32_t count = 0;
    // Two-call idiom: the first call passes a capacity of 0 and only asks for the count.
    EXPECT_EQ(enumerate(session_, &info, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrPath> paths(count);
    if (count > 0) {
      uint32_t small = 0;
      // With two or more sources, a capacity of 1 must fail with XR_ERROR_SIZE_INSUFFICIENT. The
      // probe is skipped for a single source, because a capacity of 1 would then succeed.
      if (count > 1) {
        EXPECT_EQ(enumerate(session_, &info, 1, &small, paths.data()), XR_ERROR_SIZE_INSUFFICIENT);
      }
      // count is both the capacity passed in and the count returned. Tests compare the resulting
      // vector exactly, so its order is the runtime's enumeration order.
      EXPECT_EQ(enumerate(session_, &info, count, &count, paths.data()), XR_SUCCESS);
    }
    std::vector<std::string> texts;
    for (XrPath p : paths) texts.push_back(Runtime::Get().GetPathString(p));
    return texts;
  }
  std::string LocalizedName(const char* source, XrInputSourceLocalizedNameFlags flags) {
    XrInputSourceLocalizedNameGetInfo info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
    info.sourcePath = Path(source);
    info.whichComponents = flags;
    auto get = XrFn<PFN_xrGetInputSourceLocalizedName>("xrGetInputSourceLocalizedName");
    uint32_t count = 0;
    // The count returned includes the terminating null character.
    EXPECT_EQ(get(session_, &info, 0, &count, nullptr), XR_SUCCESS);
    std::string text(count, '\0');
    EXPECT_EQ(get(session_, &info, count, &count, text.data()), XR_SUCCESS);
    // Drops the counted terminator. For example, "Primary Button" comes back with a count of 15
    // and leaves 14 characters. A zero count gives an empty string instead of wrapping around
    // below zero.
    text.resize(count > 0 ? count - 1 : 0);
    return text;
  }

  // Set by MakeStandardActions, or directly by tests that build their own set. Otherwise they keep
  // their null values.
  XrPath left_ = XR_NULL_PATH, right_ = XR_NULL_PATH;
  XrActionSet set_ = XR_NULL_HANDLE;
  XrAction select_{}, squeeze_{}, move_{}, grip_{}, buzz_{};
};

TEST_F(ActionSystemTest, SuggestionRulesGiveTheirResultCodes) {
  // An instance alone is enough here, because suggestions are validated against the profile's
  // known paths with no session.
  CreateInstance();
  XrActionSet set = MakeActionSet("rules");
  XrAction a = MakeAction(set, "a", XR_ACTION_TYPE_BOOLEAN_INPUT);
  // The rows cover an accepted pair, a component Touch lacks, an unknown profile, a profile and a
  // component that a plain API 1.0 instance does not know, a wrong top-level path, an extra
  // segment, input/haptic against output/haptic, and a bare top-level path. The boolean action is
  // accepted on output/haptic, so the action type is not matched against the binding's kind at
  // suggestion time.
  struct Case {
    const char* profile;
    const char* binding;
    XrResult expected;
  } cases[] = {
      {kTouch, "/user/hand/left/input/x/click", XR_SUCCESS},
      {kTouch, "/user/hand/left/input/anything/value", XR_ERROR_PATH_UNSUPPORTED},  // not an input of Touch
      {"/interaction_profiles/acme/wand", "/user/hand/left/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
      {kHandProfile, "/user/hand/left/input/pinch_ext/value", XR_ERROR_PATH_UNSUPPORTED},  // extension off
      {kTouch, "/user/hand/left/input/pinch_ext/value", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/foot/left/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/input/x/click/twice", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/input/dpad_up/click", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/input/haptic", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/output/haptic", XR_SUCCESS},
      {kTouch, "/user/hand/left/input/trigger/proximity_fb", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/input/grip_surface/pose", XR_ERROR_PATH_UNSUPPORTED},  // API 1.0
      {kTouch, "/user/hand/left", XR_ERROR_PATH_UNSUPPORTED},
  };
  // The streamed profile and binding identify which row failed.
  for (const Case& c : cases) EXPECT_EQ(Suggest(c.profile, {{a, c.binding}}), c.expected) << c.profile << " " << c.binding;

  // A suggestion with no bindings at all is rejected as a validation failure.
  XrInteractionProfileSuggestedBinding empty{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  empty.interactionProfile = Path(kTouch);
  auto suggest = XrFn<PFN_xrSuggestInteractionProfileBindings>("xrSuggestInteractionProfileBindings");
  EXPECT_EQ(suggest(instance_, &empty), XR_ERROR_VALIDATION_FAILURE);
  // An integer cast to an action handle is reported as an invalid handle, a different code from
  // the unsupported-path rows above.
  XrActionSuggestedBinding unknown_action{reinterpret_cast<XrAction>(uintptr_t{0xdead}), Path("/user/hand/left/input/x/click")};
  // The same struct is reused, with count and pointer replaced for each call.
  empty.countSuggestedBindings = 1;
  empty.suggestedBindings = &unknown_action;
  EXPECT_EQ(suggest(instance_, &empty), XR_ERROR_HANDLE_INVALID);
  // A valid action paired with a raw path value not obtained through Path gives
  // XR_ERROR_PATH_INVALID. Well-formed but unknown path strings give PATH_UNSUPPORTED instead.
  XrActionSuggestedBinding unknown_path{a, XrPath{999999}};
  empty.suggestedBindings = &unknown_path;
  EXPECT_EQ(suggest(instance_, &empty), XR_ERROR_PATH_INVALID);
}

TEST_F(ActionSystemTest, HandInteractionAndNewerProfilesNeedTheirInstance) {
  // With XR_EXT_hand_interaction enabled and API 1.1 requested, the two rows that failed for this
  // reason in the previous test now succeed: the touch_plus profile and grip_surface/pose.
  CreateInstance({"XR_EXT_hand_interaction"}, XR_MAKE_VERSION(1, 1, 0));
  XrActionSet set = MakeActionSet("rules");
  XrAction a = MakeAction(set, "a", XR_ACTION_TYPE_FLOAT_INPUT);
  EXPECT_EQ(Suggest(kHandProfile, {{a, "/user/hand/left/input/pinch_ext/value"}}), XR_SUCCESS);
  // The hand-interaction profile defines no trigger component, and /user/gamepad is not one of its
  // top-level paths.
  EXPECT_EQ(Suggest(kHandProfile, {{a, "/user/hand/left/input/trigger/value"}}), XR_ERROR_PATH_UNSUPPORTED);
  EXPECT_EQ(Suggest(kHandProfile, {{a, "/user/gamepad/input/pinch_ext/value"}}), XR_ERROR_PATH_UNSUPPORTED);
  EXPECT_EQ(Suggest("/interaction_profiles/meta/touch_plus_controller", {{a, "/user/hand/left/input/trigger/value"}}),
            XR_SUCCESS);
  EXPECT_EQ(Suggest(kTouch, {{a, "/user/hand/left/input/grip_surface/pose"}}), XR_SUCCESS);
}

TEST_F(ActionSystemTest, NamesAndSubactionPathsAreChecked) {
  CreateInstance();
  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  auto create_set = XrFn<PFN_xrCreateActionSet>("xrCreateActionSet");
  XrActionSet set = XR_NULL_HANDLE;
  std::strcpy(set_info.localizedActionSetName, "Set");
  // The zero-initialized info still has an empty actionSetName, so the name check fails even
  // though a localized name is set.
  EXPECT_EQ(create_set(instance_, &set_info, &set), XR_ERROR_NAME_INVALID);
  std::strcpy(set_info.actionSetName, "Bad Name");
  // A space is not allowed in the path-form name, which gives a format error rather than
  // NAME_INVALID.
  EXPECT_EQ(create_set(instance_, &set_info, &set), XR_ERROR_PATH_FORMAT_INVALID);
  std::strcpy(set_info.actionSetName, "good");
  ASSERT_EQ(create_set(instance_, &set_info, &set), XR_SUCCESS);
  EXPECT_EQ(create_set(instance_, &set_info, &set), XR_ERROR_NAME_DUPLICATED);
  std::strcpy(set_info.actionSetName, "other");
  // localizedActionSetName is still "Set" from above. The new name "other" is therefore accepted
  // as a name but collides on the localized name.
  EXPECT_EQ(create_set(instance_, &set_info, &set), XR_ERROR_LOCALIZED_NAME_DUPLICATED);

  auto create_action = XrFn<PFN_xrCreateAction>("xrCreateAction");
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, "act");
  std::strcpy(info.localizedActionName, "Act");
  info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
  XrAction action = XR_NULL_HANDLE;
  XrPath head = Path("/user/head");
  XrPath left = Path("/user/hand/left");
  // Cases in order: /user/head is refused as a subaction path here, a repeated path is refused, a
  // raw unknown value is invalid, and a left hand plus gamepad pair is accepted. Only that last
  // case actually creates "act".
  struct Case {
    std::vector<XrPath> paths;
    XrResult expected;
  } cases[] = {{{head}, XR_ERROR_PATH_UNSUPPORTED},
               {{left, left}, XR_ERROR_PATH_UNSUPPORTED},
               {{XrPath{987654}}, XR_ERROR_PATH_INVALID},
               {{left, Path("/user/gamepad")}, XR_SUCCESS}};
  for (auto& c : cases) {
    info.countSubactionPaths = static_cast<uint32_t>(c.paths.size());
    info.subactionPaths = c.paths.data();
    EXPECT_EQ(create_action(set, &info, &action), c.expected);
  }
  // The last case created "act", so fresh names avoid NAME_DUPLICATED and leave the null array as
  // the only thing that can fail.
  std::strcpy(info.actionName, "act2");
  std::strcpy(info.localizedActionName, "Act2");
  info.countSubactionPaths = 1;
  info.subactionPaths = nullptr;
  // A nonzero count with a null array is a validation failure.
  EXPECT_EQ(create_action(set, &info, &action), XR_ERROR_VALIDATION_FAILURE);
}

TEST_F(ActionSystemTest, CallsBeforeAttachAndOnUnattachedSets) {
  CreateInstance();
  CreateSession();
  MakeStandardActions();
  XrActionSet other = MakeActionSet("menu");
  XrAction menu = MakeAction(other, "open", XR_ACTION_TYPE_BOOLEAN_INPUT);

  Boolean(select_, XR_NULL_PATH, XR_ERROR_ACTIONSET_NOT_ATTACHED);
  // Sync returns the success code XR_SESSION_NOT_FOCUSED because Focus() is never called in this
  // test. It gives the same code both before and after attaching.
  EXPECT_EQ(Sync(), XR_SESSION_NOT_FOCUSED);
  XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
  EXPECT_EQ(XrFn<PFN_xrGetCurrentInteractionProfile>("xrGetCurrentInteractionProfile")(session_, left_, &state),
            XR_ERROR_ACTIONSET_NOT_ATTACHED);

  // Once attached, the set is frozen: a second attach, new suggestions and new actions in it all
  // fail with ACTIONSETS_ALREADY_ATTACHED.
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  EXPECT_EQ(Attach({set_}), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
  EXPECT_EQ(Suggest(kTouch, {{select_, "/user/hand/right/input/a/click"}}), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, "late");
  std::strcpy(info.localizedActionName, "Late");
  info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
  XrAction late = XR_NULL_HANDLE;
  EXPECT_EQ(XrFn<PFN_xrCreateAction>("xrCreateAction")(set_, &info, &late), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);

  EXPECT_EQ(Sync(), XR_SESSION_NOT_FOCUSED);
  // menu's set was created but never passed to Attach, so its actions stay unusable after the
  // others are attached.
  Boolean(menu, XR_NULL_PATH, XR_ERROR_ACTIONSET_NOT_ATTACHED);
  // squeeze_ is a float action and select_ a boolean one, so querying either with the other's type
  // mismatches.
  Boolean(squeeze_, XR_NULL_PATH, XR_ERROR_ACTION_TYPE_MISMATCH);
  Float(select_, XR_NULL_PATH, XR_ERROR_ACTION_TYPE_MISMATCH);
  // /user/gamepad is a known path but not one of select_'s subaction paths, so it is unsupported
  // rather than invalid.
  Boolean(select_, Path("/user/gamepad"), XR_ERROR_PATH_UNSUPPORTED);
  Boolean(select_, XrPath{424242}, XR_ERROR_PATH_INVALID);
  XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
  get.action = select_;
  // A null output struct is a validation failure even though the action itself is fine.
  EXPECT_EQ(XrFn<PFN_xrGetActionStateBoolean>("xrGetActionStateBoolean")(session_, &get, nullptr),
            XR_ERROR_VALIDATION_FAILURE);
  get.action = reinterpret_cast<XrAction>(uintptr_t{0xbad});
  XrActionStateBoolean out{XR_TYPE_ACTION_STATE_BOOLEAN};
  EXPECT_EQ(XrFn<PFN_xrGetActionStateBoolean>("xrGetActionStateBoolean")(session_, &get, &out), XR_ERROR_HANDLE_INVALID);
  // /user/head has no interaction profile to report, giving PATH_UNSUPPORTED.
  EXPECT_EQ(XrFn<PFN_xrGetCurrentInteractionProfile>("xrGetCurrentInteractionProfile")(session_, Path("/user/head"), &state),
            XR_ERROR_PATH_UNSUPPORTED);
  // Haptics on an unfocused session.
  XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
  haptic.action = buzz_;
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  // Haptic calls on an unfocused session return the success code XR_SESSION_NOT_FOCUSED rather
  // than an error.
  EXPECT_EQ(XrFn<PFN_xrApplyHapticFeedback>("xrApplyHapticFeedback")(
                session_, &haptic, reinterpret_cast<XrHapticBaseHeader*>(&vibration)),
            XR_SESSION_NOT_FOCUSED);
  EXPECT_EQ(XrFn<PFN_xrStopHapticFeedback>("xrStopHapticFeedback")(session_, &haptic), XR_SESSION_NOT_FOCUSED);
  haptic.action = select_;
  // The stop call on a boolean action reports the type mismatch although the session is unfocused,
  // so the action type is checked before focus.
  EXPECT_EQ(XrFn<PFN_xrStopHapticFeedback>("xrStopHapticFeedback")(session_, &haptic), XR_ERROR_ACTION_TYPE_MISMATCH);
}

TEST_F(ActionSystemTest, SimulatedInputDrivesEveryActionType) {
  // XR_EXT_conformance_automation lets the test feed device state directly instead of streaming a
  // client.
  CreateInstance({"XR_EXT_conformance_automation"});
  CreateSession();
  MakeStandardActions();
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  Focus();
  // No client and no simulated device: nothing the application suggested
  // bindings for is current, and no action is active.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(ProfileOf("/user/hand/right"), "");
  EXPECT_FALSE(Boolean(select_).isActive);

  auto set_active = XrFn<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT", instance_);
  auto set_bool = XrFn<PFN_xrSetInputDeviceStateBoolEXT>("xrSetInputDeviceStateBoolEXT", instance_);
  auto set_float = XrFn<PFN_xrSetInputDeviceStateFloatEXT>("xrSetInputDeviceStateFloatEXT", instance_);
  auto set_vector = XrFn<PFN_xrSetInputDeviceStateVector2fEXT>("xrSetInputDeviceStateVector2fEXT", instance_);
  auto set_location = XrFn<PFN_xrSetInputDeviceLocationEXT>("xrSetInputDeviceLocationEXT", instance_);
  // Both hands are activated with the Touch profile. As the next check shows, the profile only
  // becomes current at a sync.
  ASSERT_EQ(set_active(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_active(session_, Path(kTouch), left_, XR_TRUE), XR_SUCCESS);
  EXPECT_EQ(ProfileOf("/user/hand/right"), "");  // until the next sync
  ASSERT_EQ(set_bool(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_float(session_, right_, Path("/user/hand/right/input/trigger/value"), 0.3f), XR_SUCCESS);
  // The input path here omits the /user/hand/right prefix and is still accepted together with
  // right_ as the top-level path. The value -0.6 lies outside 0..1 and is kept as given, as the
  // read after the sync shows.
  ASSERT_EQ(set_float(session_, right_, Path("/input/squeeze/value"), -0.6f), XR_SUCCESS);
  ASSERT_EQ(set_float(session_, left_, Path("/user/hand/left/input/squeeze/value"), 0.4f), XR_SUCCESS);
  ASSERT_EQ(set_vector(session_, right_, Path("/user/hand/right/input/thumbstick"), XrVector2f{0.5f, -0.25f}),
            XR_SUCCESS);
  // Simulated locations are given relative to a space, here stage. The grip located against the
  // same stage later returns the same position.
  XrSpace stage = MakeReference(XR_REFERENCE_SPACE_TYPE_STAGE);
  XrPosef placed{{0, 0, 0, 1}, {0.1f, 1.1f, -0.2f}};
  ASSERT_EQ(set_location(session_, right_, Path("/user/hand/right/input/grip/pose"), stage, placed), XR_SUCCESS);

  // Misuse of the simulation functions.
  EXPECT_EQ(set_float(session_, Path("/user/gamepad"), Path("/user/gamepad/input/trigger/value"), 1.0f),
            XR_ERROR_PATH_UNSUPPORTED);
  // A top-level path with no component is not a valid input path.
  EXPECT_EQ(set_bool(session_, right_, Path("/user/hand/right"), XR_TRUE), XR_ERROR_PATH_INVALID);
  EXPECT_EQ(set_active(session_, XrPath{777777}, right_, XR_TRUE), XR_ERROR_PATH_INVALID);
  EXPECT_EQ(set_location(session_, right_, Path("/user/hand/right/input/grip/pose"),
                         reinterpret_cast<XrSpace>(uintptr_t{0xbad}), placed),
            XR_ERROR_HANDLE_INVALID);

  // The activations and values set above take effect together at this sync.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(ProfileOf("/user/hand/right"), kTouch);
  XrActionStateBoolean select = Boolean(select_, right_);
  EXPECT_TRUE(select.isActive);
  EXPECT_TRUE(select.currentState);
  EXPECT_TRUE(select.changedSinceLastSync);
  // lastChangeTime is set when the value changes. The checks after the next sync show it is kept
  // while the value stays the same.
  EXPECT_GT(select.lastChangeTime, 0);
  EXPECT_FALSE(Boolean(select_, left_).currentState);
  EXPECT_TRUE(Boolean(select_).currentState);  // OR over both hands
  // trigger 0.3 and squeeze -0.6 on one hand: the larger magnitude wins.
  EXPECT_FLOAT_EQ(Float(squeeze_, right_).currentState, -0.6f);
  // The left hand has a single source, so its 0.4 passes through unchanged. Combined with the
  // right hand's -0.6, the query below gives 0.4, so the rule across hands differs from the
  // per-hand rule above.
  EXPECT_FLOAT_EQ(Float(squeeze_, left_).currentState, 0.4f);
  EXPECT_FLOAT_EQ(Float(squeeze_).currentState, 0.4f);  // largest signed value over the hands
  XrActionStateVector2f move = Vector(move_, right_);
  EXPECT_FLOAT_EQ(move.currentState.x, 0.5f);
  EXPECT_FLOAT_EQ(move.currentState.y, -0.25f);
  EXPECT_TRUE(Pose(grip_, right_).isActive);

  XrSpace grip_space = MakeActionSpace(grip_, right_);
  XrSpaceLocation location = Locate(grip_space, stage);
  // 15 is all four OpenXR location bits: orientation valid, position valid, orientation tracked
  // and position tracked.
  EXPECT_EQ(location.locationFlags, 15u);
  EXPECT_NEAR(location.pose.position.x, 0.1f, 1e-5f);
  EXPECT_NEAR(location.pose.position.y, 1.1f, 1e-5f);
  EXPECT_NEAR(location.pose.position.z, -0.2f, 1e-5f);

  // Unchanged values: nothing changed at the next sync, the time stays.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  XrActionStateBoolean again = Boolean(select_, right_);
  EXPECT_FALSE(again.changedSinceLastSync);
  EXPECT_EQ(again.lastChangeTime, select.lastChangeTime);
  // A release is a change, so it is flagged as changed at the next sync.
  ASSERT_EQ(set_bool(session_, right_, Path("/user/hand/right/input/a/click"), XR_FALSE), XR_SUCCESS);
  ASSERT_EQ(Sync(), XR_SUCCESS);
  XrActionStateBoolean released = Boolean(select_, right_);
  EXPECT_FALSE(released.currentState);
  EXPECT_TRUE(released.changedSinceLastSync);

  // The three sources come back in the order they were suggested, right before left as in
  // MakeStandardActions.
  EXPECT_EQ(BoundSources(squeeze_),
            (std::vector<std::string>{"/user/hand/right/input/trigger/value", "/user/hand/right/input/squeeze/value",
                                      "/user/hand/left/input/squeeze/value"}));
  // The component bit alone gives only the component's name, with no hand or profile.
  EXPECT_EQ(LocalizedName("/user/hand/left/input/x/click", XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT),
            "Primary Button");
  // With all three bits set, the parts appear in order: user path, then interaction profile, then
  // component.
  EXPECT_EQ(LocalizedName("/user/hand/right/input/trigger/value",
                          XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT |
                              XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT |
                              XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT),
            "Right Hand Oculus Touch Controller Trigger");
  // whichComponents left at zero is rejected, even on the size-only call.
  XrInputSourceLocalizedNameGetInfo no_components{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
  no_components.sourcePath = Path("/user/hand/right/input/trigger/value");
  uint32_t count = 0;
  EXPECT_EQ(XrFn<PFN_xrGetInputSourceLocalizedName>("xrGetInputSourceLocalizedName")(session_, &no_components, 0,
                                                                                    &count, nullptr),
            XR_ERROR_VALIDATION_FAILURE);

  // An inactive simulated device takes the hand out of the profile and the sync.
  ASSERT_EQ(set_active(session_, Path(kTouch), right_, XR_FALSE), XR_SUCCESS);
  // After this sync the right hand has no profile.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(ProfileOf("/user/hand/right"), "");
  // Deactivation makes the action inactive and resets its value to 0 instead of holding the last
  // -0.6.
  EXPECT_FALSE(Float(squeeze_, right_).isActive);
  EXPECT_FLOAT_EQ(Float(squeeze_, right_).currentState, 0.0f);
  // The grip space on the deactivated hand can no longer be located, so no flags are set.
  EXPECT_EQ(Locate(grip_space, stage).locationFlags, 0u);
}

TEST_F(ActionSystemTest, StreamedControllersAndTheProfileChangeEvent) {
  // XR_EXT_hand_tracking is enabled for the hand tracker created near the end of the test.
  CreateInstance({"XR_EXT_hand_interaction", "XR_EXT_hand_tracking"});
  CreateSession();
  MakeStandardActions();
  XrAction pinch = MakeAction(set_, "pinch", XR_ACTION_TYPE_FLOAT_INPUT, {left_, right_});
  // squeeze_ also gets a pinch binding in the hand profile. Below it shows that while controllers
  // are current, only the controller profile's value is read.
  ASSERT_EQ(Suggest(kHandProfile, {{pinch, "/user/hand/right/input/pinch_ext/value"},
                                   {squeeze_, "/user/hand/right/input/pinch_ext/value"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  Focus();
  // Clears profile-change events already queued by attach and focus, so the counts below see only
  // changes caused by this test.
  DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);

  ScriptedTracking tracking;
  // controllers[1] is the right controller, matching the kRight flags. The left controller is
  // never marked connected.
  auto& right = tracking.sample.controllers[1];
  right.pose = {{0, 0, 0, 1}, {0.25f, 1.25f, -0.35f}};
  right.trigger = 0.2f;
  right.grip = 0.7f;
  right.thumbstick_x = 0.9f;
  tracking.sample.flags = kRightConnected | kRightTracked | kRightPositionFresh;
  // kButtonA drives the right hand's a/click binding of select_.
  tracking.sample.buttons = kButtonA;
  InputManager& input = SessionObject()->Input();
  input.SetTrackingReceiver(&tracking);
  input.SetStreamingClientName("Headset");
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  auto wait = XrFn<PFN_xrWaitFrame>("xrWaitFrame");
  auto begin = XrFn<PFN_xrBeginFrame>("xrBeginFrame");
  auto end = XrFn<PFN_xrEndFrame>("xrEndFrame");
  // Each call runs one full wait/begin/end frame. The end info reuses the predicted display time,
  // and an opaque blend mode is used.
  auto frame_cycle = [&] {
    ASSERT_EQ(wait(session_, nullptr, &frame), XR_SUCCESS);
    ASSERT_EQ(begin(session_, nullptr), XR_SUCCESS);
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.displayTime = frame.predictedDisplayTime;
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(end(session_, &info), XR_SUCCESS);
  };
  frame_cycle();
  // The profile changes at the next sync, which queues the event.
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 0);
  ASSERT_EQ(Sync(), XR_SUCCESS);
  // Exactly one event is queued for the change from no profile to Touch.
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  EXPECT_EQ(ProfileOf("/user/hand/right"), kTouch);
  EXPECT_EQ(ProfileOf("/user/hand/left"), "");  // left controller not connected

  EXPECT_TRUE(Boolean(select_, right_).currentState);
  EXPECT_FALSE(Boolean(select_, left_).isActive);
  // Controller and hand-interaction bindings on one action: only the controller counts.
  EXPECT_FLOAT_EQ(Float(squeeze_, right_).currentState, 0.7f);
  EXPECT_FLOAT_EQ(Vector(move_, right_).currentState.x, 0.9f);
  XrSpace stage = MakeReference(XR_REFERENCE_SPACE_TYPE_STAGE);
  XrSpace grip_space = MakeActionSpace(grip_, right_);
  XrSpaceLocation location = Locate(grip_space, stage);
  EXPECT_EQ(location.locationFlags, 15u);
  // A 3 cm tolerance is used rather than exact equality, so the streamed pose does not have to
  // come back unchanged.
  EXPECT_NEAR(location.pose.position.x, 0.25f, 0.03f);
  XrSpace left_grip = MakeActionSpace(grip_, left_);
  XrSpaceLocation left_location = Locate(left_grip, stage);
  // The disconnected left controller reports no flags, yet the pose is still filled, as the next
  // check shows.
  EXPECT_EQ(left_location.locationFlags, 0u);
  EXPECT_NEAR(left_location.pose.position.x, -0.2f, 1e-4f);  // the left controller's resting pose

  // The headset switches to hands: the controllers go quiet, the event fires,
  // and hand-interaction bindings answer from the joints.
  tavsrv::settings::INPUT_MODE.store(1);
  tracking.sample.flags = 0;
  tracking.sample.buttons = 0;
  tavsrv::protocol::HandPacket packet;
  // Hand 1 is the right hand, matching the right_ queries below.
  packet.hand = 1;
  packet.tracked = true;
  // All joints start at one point, and only the thumb and index tips are then moved.
  for (auto& p : packet.positions) p = {0.0f, 1.0f, 0.0f};
  // Packet positions are indexed one below the joint enum. The thumb tip at x 0 and the index tip
  // at x 0.01, both at y 1.2, are 1 cm apart, which the checks below expect to read as a full
  // pinch of 1.0.
  packet.positions[XR_HAND_JOINT_THUMB_TIP_EXT - 1] = {0.0f, 1.2f, 0.0f};
  packet.positions[XR_HAND_JOINT_INDEX_TIP_EXT - 1] = {0.01f, 1.2f, 0.0f};
  tavsrv::hands::store(packet, tavsrv::hands::Clock::now());
  frame_cycle();
  // After another frame, this sync switches the right hand to the hand-interaction profile and
  // queues one more event.
  ASSERT_EQ(Sync(), XR_SUCCESS);
  EXPECT_EQ(DrainEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  EXPECT_EQ(ProfileOf("/user/hand/right"), kHandProfile);
  EXPECT_FLOAT_EQ(Float(pinch, right_).currentState, 1.0f);
  EXPECT_TRUE(Float(pinch, right_).isActive);
  EXPECT_FALSE(Boolean(select_, right_).currentState);  // a/click is a controller button

  auto create_tracker = XrFn<PFN_xrCreateHandTrackerEXT>("xrCreateHandTrackerEXT", instance_);
  auto locate_joints = XrFn<PFN_xrLocateHandJointsEXT>("xrLocateHandJointsEXT", instance_);
  XrHandTrackerCreateInfoEXT tracker_info{XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT};
  // The tracker is for the right hand, whose packet was stored above.
  tracker_info.hand = XR_HAND_RIGHT_EXT;
  tracker_info.handJointSet = XR_HAND_JOINT_SET_DEFAULT_EXT;
  XrHandTrackerEXT tracker = XR_NULL_HANDLE;
  ASSERT_EQ(create_tracker(session_, &tracker_info, &tracker), XR_SUCCESS);
  XrSpace local = MakeReference(XR_REFERENCE_SPACE_TYPE_LOCAL);
  XrHandJointsLocateInfoEXT locate{XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT};
  locate.baseSpace = stage;
  locate.time = 1;
  // Sized for the full default joint set.
  XrHandJointLocationEXT joints[XR_HAND_JOINT_COUNT_EXT];
  XrHandJointLocationsEXT locations{XR_TYPE_HAND_JOINT_LOCATIONS_EXT};
  locations.jointCount = XR_HAND_JOINT_COUNT_EXT;
  locations.jointLocations = joints;
  ASSERT_EQ(locate_joints(tracker, &locate, &locations), XR_SUCCESS);
  EXPECT_TRUE(locations.isActive);
  // The index tip returned at XR_HAND_JOINT_INDEX_TIP_EXT equals the position stored at that enum
  // minus one, matching the offset used when filling the packet.
  EXPECT_NEAR(joints[XR_HAND_JOINT_INDEX_TIP_EXT].pose.position.x, 0.01f, 1e-5f);
  EXPECT_NEAR(joints[XR_HAND_JOINT_INDEX_TIP_EXT].pose.position.y, 1.2f, 1e-5f);
  EXPECT_FLOAT_EQ(joints[0].radius, 0.01f);
  locate.time = 0;
  // A time of zero is rejected.
  EXPECT_EQ(locate_joints(tracker, &locate, &locations), XR_ERROR_TIME_INVALID);
  locate.time = 1;
  // The default joint set has XR_HAND_JOINT_COUNT_EXT joints (26). Any other count, here 25, is a
  // validation failure.
  locations.jointCount = 25;
  EXPECT_EQ(locate_joints(tracker, &locate, &locations), XR_ERROR_VALIDATION_FAILURE);
  (void)local;
}

// The grip surface of a tracked hand: -Z along the fingers, +X normal to the
// palm (away from it on the left hand, into it on the right).
TEST_F(ActionSystemTest, GripSurfaceOfATrackedHandFollowsItsDefinition) {
  // Both extensions and API 1.1 are needed so that grip_surface/pose is accepted for the
  // hand-interaction profile.
  CreateInstance({"XR_EXT_hand_interaction", "XR_EXT_hand_tracking"}, XR_MAKE_VERSION(1, 1, 0));
  CreateSession();
  left_ = Path("/user/hand/left");
  right_ = Path("/user/hand/right");
  set_ = MakeActionSet("hands");
  XrAction surface = MakeAction(set_, "held_surface", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  ASSERT_EQ(Suggest(kHandProfile, {{surface, "/user/hand/left/input/grip_surface/pose"},
                                   {surface, "/user/hand/right/input/grip_surface/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  Focus();
  ScriptedTracking tracking;
  InputManager& input = SessionObject()->Input();
  input.SetTrackingReceiver(&tracking);
  // Hand mode is set before the packets are stored and the sync runs.
  tavsrv::settings::INPUT_MODE.store(1);
  // Both hands flat, palms down, fingers pointing ahead (-z); the index side
  // of each hand is towards its thumb.
  for (uint8_t hand : {0, 1}) {
    tavsrv::protocol::HandPacket packet;
    packet.hand = hand;
    packet.tracked = true;
    for (auto& p : packet.positions) p = {0.0f, 1.0f, 0.0f};
    // Palms down with fingers towards -z puts the left hand's thumb towards +x and the right
    // hand's towards -x. Hand 0, the left, therefore gets +1.
    const float thumb_side = hand == 0 ? 1.0f : -1.0f;
    // The middle metacarpal, 10 cm ahead along -z, gives the finger direction. The index and
    // little metacarpals, 4 cm apart across x, give the palm's side-to-side axis.
    packet.positions[XR_HAND_JOINT_MIDDLE_METACARPAL_EXT - 1] = {0.0f, 1.0f, -0.1f};
    packet.positions[XR_HAND_JOINT_INDEX_METACARPAL_EXT - 1] = {0.02f * thumb_side, 1.0f, -0.03f};
    packet.positions[XR_HAND_JOINT_LITTLE_METACARPAL_EXT - 1] = {-0.02f * thumb_side, 1.0f, -0.03f};
    tavsrv::hands::store(packet, tavsrv::hands::Clock::now());
  }
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  // Only xrWaitFrame runs before the sync here, without begin or end.
  ASSERT_EQ(XrFn<PFN_xrWaitFrame>("xrWaitFrame")(session_, nullptr, &frame), XR_SUCCESS);
  ASSERT_EQ(Sync(), XR_SUCCESS);
  XrSpace stage = MakeReference(XR_REFERENCE_SPACE_TYPE_STAGE);
  struct Case {
    XrPath hand;
    float palm_normal_y;  // +X: away from the palm (down) on the left, into it (up) on the right
  };
  for (const Case c : {Case{left_, -1.0f}, Case{right_, 1.0f}}) {
    XrSpaceLocation location = Locate(MakeActionSpace(surface, c.hand), stage);
    ASSERT_EQ(location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT,
              XR_SPACE_LOCATION_ORIENTATION_VALID_BIT);
    const XrQuaternionf& o = location.pose.orientation;
    // glm::quat takes w first, while XrQuaternionf stores x, y, z, w, so the fields are reordered.
    const glm::quat q(o.w, o.x, o.y, o.z);
    // These are the surface's local +X and +Z expressed in stage coordinates.
    const glm::vec3 x = q * glm::vec3(1, 0, 0), z = q * glm::vec3(0, 0, 1);
    EXPECT_NEAR(z.z, 1.0f, 1e-4f);  // -Z along the fingers, which point to -z
    // Palms face -y, so the axis pointing away from the palm is -y on the left, and the axis into
    // the palm is +y on the right.
    EXPECT_NEAR(x.y, c.palm_normal_y, 1e-4f);
  }
}

// The grip surface of a controller, seen from its grip: the same palm
// normal (+X); +Y, palm to thumb, near the handle's -Z; its Z within 90
// degrees of the handle's; and on the palm's side of the handle.
TEST_F(ActionSystemTest, GripSurfaceOfAControllerFollowsItsDefinition) {
  // No extensions are needed here, but API 1.1 is, for grip_surface on Touch.
  CreateInstance({}, XR_MAKE_VERSION(1, 1, 0));
  CreateSession();
  left_ = Path("/user/hand/left");
  right_ = Path("/user/hand/right");
  set_ = MakeActionSet("controllers");
  XrAction grip = MakeAction(set_, "held_grip", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  XrAction surface = MakeAction(set_, "held_surface", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  ASSERT_EQ(Suggest(kTouch, {{grip, "/user/hand/left/input/grip/pose"},
                             {grip, "/user/hand/right/input/grip/pose"},
                             {surface, "/user/hand/left/input/grip_surface/pose"},
                             {surface, "/user/hand/right/input/grip_surface/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  Focus();
  ScriptedTracking tracking;
  tracking.sample.flags = kLeftConnected | kLeftTracked | kLeftPositionFresh | kRightConnected | kRightTracked |
                          kRightPositionFresh;
  // Turned and tilted, so that no axis of a grip lies on a world axis.
  const glm::quat held = glm::angleAxis(0.5f, glm::vec3(0, 1, 0)) * glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
  for (int hand = 0; hand < 2; ++hand)
    tracking.sample.controllers[hand].pose = {{held.x, held.y, held.z, held.w}, {hand ? 0.2f : -0.2f, 1.2f, -0.3f}};
  InputManager& input = SessionObject()->Input();
  input.SetTrackingReceiver(&tracking);
  // A single update with a 90 Hz step moves the scripted sample into the input manager without
  // running a frame loop.
  input.Update(1.0f / 90.0f);
  ASSERT_EQ(Sync(), XR_SUCCESS);
  XrSpace stage = MakeReference(XR_REFERENCE_SPACE_TYPE_STAGE);
  // The dot product of two normalized vectors can land just past ±1 through rounding, and acos
  // would then return NaN. The clamp prevents that.
  const auto degrees = [](glm::vec3 a, glm::vec3 b) {
    return glm::degrees(std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f)));
  };
  struct Case {
    XrPath hand;
    float palm_side;  // the sign of the surface's x in the grip's space
  };
  for (const Case c : {Case{left_, -1.0f}, Case{right_, 1.0f}}) {
    SCOPED_TRACE(c.hand == left_ ? "left" : "right");
    const XrSpaceLocation g = Locate(MakeActionSpace(grip, c.hand), stage);
    const XrSpaceLocation s = Locate(MakeActionSpace(surface, c.hand), stage);
    ASSERT_NE(g.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT, 0u);
    ASSERT_NE(s.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT, 0u);
    const glm::quat qg(g.pose.orientation.w, g.pose.orientation.x, g.pose.orientation.y, g.pose.orientation.z);
    const glm::quat qs(s.pose.orientation.w, s.pose.orientation.x, s.pose.orientation.y, s.pose.orientation.z);
    // The surface's axes and position in the grip's space.
    const glm::quat in_grip = glm::inverse(qg) * qs;
    const glm::vec3 offset = glm::inverse(qg) * glm::vec3(s.pose.position.x - g.pose.position.x,
                                                          s.pose.position.y - g.pose.position.y,
                                                          s.pose.position.z - g.pose.position.z);
    EXPECT_LT(degrees(in_grip * glm::vec3(1, 0, 0), {1, 0, 0}), 0.01f) << "the palm normal";
    // All three angle checks follow from one 75° turn about the shared X axis. +Y lands 15° from
    // the grip's -Z, Z lands 75° from the grip's Z, and -Z lands 15° from the grip's -Y.
    EXPECT_NEAR(degrees(in_grip * glm::vec3(0, 1, 0), {0, 0, -1}), 15.0f, 0.01f) << "palm to thumb, by the handle";
    EXPECT_NEAR(degrees(in_grip * glm::vec3(0, 0, 1), {0, 0, 1}), 75.0f, 0.01f) << "within 90 of the handle's Z";
    EXPECT_NEAR(degrees(in_grip * glm::vec3(0, 0, -1), {0, -1, 0}), 15.0f, 0.01f) << "the straightened index finger";
    // The surface sits 2 cm along the grip's X (-0.02 on the left, +0.02 on the right) and is not
    // offset along Y or Z.
    EXPECT_NEAR(offset.x, c.palm_side * 0.02f, 1e-4f) << "on the palm's side of the handle";
    EXPECT_NEAR(offset.y, 0.0f, 1e-4f);
    EXPECT_NEAR(offset.z, 0.0f, 1e-4f);
  }
}

// A client whose own controller profile the instance does not know (an
// API 1.0 instance and a Quest 2) is reported as the generic touch
// controller; its touch bindings answer, other profiles' bindings do not.
TEST_F(ActionSystemTest, ClientProfileUnknownToTheInstanceAnswersThroughTheReportedOne) {
  CreateInstance();
  CreateSession();
  MakeStandardActions();
  // A simple-controller binding for select_ is added, to show below that it does not answer.
  ASSERT_EQ(Suggest(kSimple, {{select_, "/user/hand/right/input/select/click"}}), XR_SUCCESS);
  ASSERT_EQ(Attach({set_}), XR_SUCCESS);
  Focus();
  ScriptedTracking tracking;
  tracking.sample.flags = kRightConnected | kRightTracked | kRightPositionFresh;
  tracking.sample.controllers[1].pose = {{0, 0, 0, 1}, {0.2f, 1.2f, -0.3f}};
  tracking.sample.controllers[1].trigger = 0.9f;
  tracking.sample.buttons = kButtonA;
  InputManager& input = SessionObject()->Input();
  input.SetTrackingReceiver(&tracking);
  // With this client name and one update, the input manager holds its own Quest 2 profile for the
  // right hand even before any sync.
  input.SetStreamingClientName("Quest 2");
  input.Update(1.0f / 90.0f);
  ASSERT_EQ(input.GetCurrentInteractionProfile(InputManager::Right), "/interaction_profiles/meta/touch_controller_quest_2");

  ASSERT_EQ(Sync(), XR_SUCCESS);
  // The API 1.0 instance is given kTouch instead of the internal Quest 2 profile.
  EXPECT_EQ(ProfileOf("/user/hand/right"), kTouch);
  XrActionStateBoolean select = Boolean(select_, right_);
  EXPECT_TRUE(select.isActive);
  EXPECT_TRUE(select.currentState);
  // The right hand's Touch sources for squeeze_ are the trigger at 0.9 and the squeeze, which the
  // sample leaves unset, so 0.9 results.
  EXPECT_FLOAT_EQ(Float(squeeze_, right_).currentState, 0.9f);
  EXPECT_TRUE(Pose(grip_, right_).isActive);
  // Only the Touch source is listed. The simple controller's select/click is absent because that
  // profile is not current.
  EXPECT_EQ(BoundSources(select_), (std::vector<std::string>{"/user/hand/right/input/a/click"}));
}

TEST_F(ActionSystemTest, HandTrackerNeedsTheExtension) {
  CreateInstance();
  CreateSession();
  PFN_xrVoidFunction function = nullptr;
  // Without XR_EXT_hand_tracking enabled, the lookup refuses the function name.
  EXPECT_EQ(TavGetInstanceProcAddr(instance_, "xrCreateHandTrackerEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
  auto create_tracker = XrFn<PFN_xrCreateHandTrackerEXT>("xrCreateHandTrackerEXT");
  XrHandTrackerCreateInfoEXT info{XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT};
  info.hand = XR_HAND_LEFT_EXT;
  XrHandTrackerEXT tracker = XR_NULL_HANDLE;
  // The function XrFn obtains still refuses to run for this instance.
  EXPECT_EQ(create_tracker(session_, &info, &tracker), XR_ERROR_FUNCTION_UNSUPPORTED);
  // A null create info is reported as a validation failure rather than FUNCTION_UNSUPPORTED, so
  // the argument check comes before the extension check.
  EXPECT_EQ(create_tracker(session_, nullptr, &tracker), XR_ERROR_VALIDATION_FAILURE);
  // The conformance-automation functions are likewise unavailable when their extension is not
  // enabled.
  EXPECT_EQ(TavGetInstanceProcAddr(instance_, "xrSetInputDeviceActiveEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

}  // namespace
}  // namespace tavrel::testing
