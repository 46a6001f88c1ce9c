// The action system's rules as an application sees them through the Khronos
// loader: which bindings each interaction profile takes, when the current
// profile changes and what the application then reads, focus, inactive
// actions, action set priorities, subaction paths and localized names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "loader_simulated_input.h"

namespace tavrel::testing {
namespace {

// Profile paths shared by the tests below; kTouch is the profile that the simulated devices are
// switched on under.
constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";

class LoaderActionRulesTest : public LoaderSimulatedInputTest {
 protected:
  // Returns XR_NULL_PATH when the hand has no current profile. A failing call is only a non-fatal
  // expectation.
  XrPath CurrentProfile(XrPath hand) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    EXPECT_EQ(xrGetCurrentInteractionProfile(session_, hand, &state), XR_SUCCESS);
    return state.interactionProfile;
  }
  // Uses the two-call idiom: the first call asks for the count with a null buffer, and the second
  // fills a vector of that size. The second call is skipped at zero, so an action with no bound
  // sources yields an empty vector.
  std::vector<XrPath> BoundSources(XrAction action) {
    XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
    info.action = action;
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateBoundSourcesForAction(session_, &info, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrPath> sources(count);
    if (count > 0) {
      EXPECT_EQ(xrEnumerateBoundSourcesForAction(session_, &info, count, &count, sources.data()), XR_SUCCESS);
    }
    return sources;
  }
};

// One suggestion to try. extension names a single extra instance extension, or nullptr for none,
// and expected is the result xrSuggestInteractionProfileBindings must return.
struct BindingCase {
  const char* extension;  // or nullptr
  const char* profile;
  const char* binding;
  XrResult expected;
};

// Every profile of the instance takes its own paths, and only those. (The
// profiles of OpenXR 1.1 need a 1.1 instance, which the Khronos loader on
// this machine does not create; the entry-layer tests take them.)
TEST_F(LoaderActionRulesTest, EachProfileTakesExactlyItsOwnPaths) {
  const char* xbox = "/interaction_profiles/microsoft/xbox_controller";
  // Paths a profile lists are accepted. Paths of another hand, another profile, 1.1-only
  // components or an extension not enabled return XR_ERROR_PATH_UNSUPPORTED; for example, x/click
  // is accepted on the left touch controller and refused on the right. The touch_controller_plus
  // and hand_interaction_ext rows succeed only when their extension is enabled.
  const BindingCase cases[] = {
      {nullptr, xbox, "/user/gamepad/input/dpad_up/click", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/dpad_down/click", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/dpad_left/click", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/dpad_right/click", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/thumbstick_left", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/trigger_right/value", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/output/haptic_left_trigger", XR_SUCCESS},
      {nullptr, xbox, "/user/gamepad/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, xbox, "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/left/input/x/click", XR_SUCCESS},
      {nullptr, kTouch, "/user/hand/right/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/right/input/a/touch", XR_SUCCESS},
      {nullptr, kTouch, "/user/hand/left/input/thumbrest/touch", XR_SUCCESS},
      {nullptr, kTouch, "/user/hand/left/input/trigger", XR_SUCCESS},  // identifier alone
      {nullptr, kTouch, "/user/hand/left/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/left/input/thumbstick/dpad_up", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/left/input/palm_ext/pose", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/left/input/grip_surface/pose", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kTouch, "/user/hand/left/input/trigger/proximity", XR_ERROR_PATH_UNSUPPORTED},  // 1.1 only
      {nullptr, kTouch, "/user/hand/left/input/thumb_resting_surfaces/proximity", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kSimple, "/user/hand/right/input/select/click", XR_SUCCESS},
      {nullptr, kSimple, "/user/hand/right/input/trigger/value", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, kSimple, "/user/head/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, "/interaction_profiles/htc/vive_pro", "/user/head/input/volume_up/click", XR_SUCCESS},
      {nullptr, "/interaction_profiles/valve/index_controller", "/user/hand/left/input/trackpad/force", XR_SUCCESS},
      {nullptr, "/interaction_profiles/htc/vive_controller", "/user/hand/left/input/trackpad/click", XR_SUCCESS},
      {nullptr, "/interaction_profiles/oculus/go_controller", "/user/hand/left/input/back/click", XR_SUCCESS},
      {nullptr, "/interaction_profiles/google/daydream_controller", "/user/hand/left/output/haptic",
       XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, "/interaction_profiles/microsoft/motion_controller", "/user/hand/right/input/trackpad/touch",
       XR_SUCCESS},
      // A profile of 1.1 on a 1.0 instance; the profiles of the offered extensions.
      {nullptr, "/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/x/click",
       XR_ERROR_PATH_UNSUPPORTED},
      {"XR_META_touch_controller_plus", "/interaction_profiles/meta/touch_controller_plus",
       "/user/hand/left/input/trigger/curl_meta", XR_SUCCESS},
      {nullptr, "/interaction_profiles/meta/touch_controller_plus", "/user/hand/left/input/x/click",
       XR_ERROR_PATH_UNSUPPORTED},
      {"XR_EXT_hand_interaction", "/interaction_profiles/ext/hand_interaction_ext",
       "/user/hand/left/input/pinch_ext/value", XR_SUCCESS},
      {"XR_EXT_hand_interaction", kTouch, "/user/hand/left/input/poke_ext/pose", XR_SUCCESS},
      {"XR_EXT_hand_interaction", kTouch, "/user/hand/left/input/pinch_ext/value", XR_ERROR_PATH_UNSUPPORTED},
      {nullptr, "/interaction_profiles/facebook/touch_controller_pro", "/user/hand/left/input/x/click",
       XR_ERROR_PATH_UNSUPPORTED},
  };
  // Each case gets a fresh instance from Start and ends with Stop, so an extension enabled for one
  // case does not carry into the next.
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.binding);
    std::vector<const char*> extensions;
    if (c.extension != nullptr) extensions.push_back(c.extension);
    Start(extensions);
    XrActionSet set = ActionSet("rules");
    XrAction action = Action(set, "a", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    XrAction buzz = Action(set, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {});
    // A path under /output/ is suggested for the vibration action and any other path for the
    // boolean one. The path is the only variable, and the action type matches the kind of path.
    const bool output = std::string(c.binding).find("/output/") != std::string::npos;
    EXPECT_EQ(Suggest(c.profile, {{output ? buzz : action, c.binding}}), c.expected);
    Stop();
  }
}

// A profile the headset cannot produce is taken and never becomes current.
TEST_F(LoaderActionRulesTest, AProfileNoDeviceProducesNeverBecomesCurrent) {
  // The xbox profile is accepted, but the only device switched on is a touch controller on the
  // right hand, which has no suggested bindings.
  StartSimulated();
  XrActionSet set = ActionSet("pad");
  XrAction up = Action(set, "up", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest("/interaction_profiles/microsoft/xbox_controller", {{up, "/user/gamepad/input/dpad_up/click"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  // With no touch bindings suggested, the sync that follows must leave both hands without a
  // profile, raise no change event and bind nothing to up.
  ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  EXPECT_EQ(CurrentProfile(left_), XR_NULL_PATH);
  EXPECT_EQ(CurrentProfile(right_), XR_NULL_PATH);
  EXPECT_EQ(PollEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 0);
  EXPECT_FALSE(Boolean(up).isActive);
  EXPECT_TRUE(BoundSources(up).empty());
}

// The current profile changes only inside xrSyncActions; that sync binds
// the actions and queues the event, so an application that reacts to the
// event reads the new profile and its sources.
TEST_F(LoaderActionRulesTest, TheProfileChangesInTheSyncThatQueuesItsEvent) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  // grab and hold declare both hands as subaction paths; quit declares none.
  XrAction grab = Action(set, "grab", XR_ACTION_TYPE_FLOAT_INPUT, {left_, right_});
  XrAction quit = Action(set, "quit", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  XrAction buzz = Action(set, "buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {left_, right_});
  // The simple profile reads grab from select/click and binds buzz on the right only. The touch
  // profile reads grab from squeeze/value and binds buzz on both hands, so grab's sources show
  // which profile was chosen.
  ASSERT_EQ(Suggest(kSimple, {{grab, "/user/hand/left/input/select/click"},
                              {grab, "/user/hand/right/input/select/click"},
                              {quit, "/user/hand/left/input/menu/click"},
                              {hold, "/user/hand/left/input/grip/pose"},
                              {hold, "/user/hand/right/input/grip/pose"},
                              {buzz, "/user/hand/right/output/haptic"}}),
            XR_SUCCESS);
  ASSERT_EQ(Suggest(kTouch, {{grab, "/user/hand/left/input/squeeze/value"},
                             {grab, "/user/hand/right/input/squeeze/value"},
                             {quit, "/user/hand/left/input/menu/click"},
                             {hold, "/user/hand/left/input/grip/pose"},
                             {hold, "/user/hand/right/input/grip/pose"},
                             {buzz, "/user/hand/left/output/haptic"},
                             {buzz, "/user/hand/right/output/haptic"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  EXPECT_EQ(CurrentProfile(left_), XR_NULL_PATH);  // nothing before the first sync

  // Devices appear between syncs: nothing changes until the application syncs.
  ASSERT_EQ(set_active_(session_, Path(kTouch), left_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  BeginSession();
  RunFrame();
  EXPECT_EQ(PollEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 0);
  EXPECT_EQ(CurrentProfile(left_), XR_NULL_PATH);
  EXPECT_TRUE(BoundSources(grab).empty());

  // The sync of a session that is not yet focused changes the profile too.
  ASSERT_EQ(Sync({set}), XR_SESSION_NOT_FOCUSED);
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  bool reacted = false;
  // The checks run inside the poll loop, as an application reacting to the event would, so the
  // profile and sources must already be in place when the event is read.
  while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
    if (event.type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED) {
      EXPECT_EQ(reinterpret_cast<XrEventDataInteractionProfileChanged*>(&event)->session, session_);
      EXPECT_FALSE(reacted) << "one event for one change";
      reacted = true;
      EXPECT_EQ(CurrentProfile(left_), Path(kTouch));
      EXPECT_EQ(CurrentProfile(right_), Path(kTouch));
      // Every action has a touch binding, so each must report at least one bound source.
      for (XrAction action : {grab, quit, hold, buzz}) EXPECT_FALSE(BoundSources(action).empty());
      std::vector<XrPath> grab_sources = BoundSources(grab);
      std::vector<XrPath> expected = {Path("/user/hand/left/input/squeeze/value"),
                                      Path("/user/hand/right/input/squeeze/value")};
      // Only the expected list is sorted, so the comparison relies on BoundSources returning paths
      // in ascending XrPath order.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(grab_sources, expected);
      EXPECT_EQ(BoundSources(quit), std::vector<XrPath>{Path("/user/hand/left/input/menu/click")});
    }
    event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
  }
  EXPECT_TRUE(reacted);
  // The same profile at the next sync: no further event.
  ASSERT_EQ(Sync({set}), XR_SESSION_NOT_FOCUSED);
  EXPECT_EQ(PollEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 0);
  // The left controller goes away: its profile ends at the next sync.
  ASSERT_EQ(set_active_(session_, Path(kTouch), left_, XR_FALSE), XR_SUCCESS);
  EXPECT_EQ(CurrentProfile(left_), Path(kTouch));
  ASSERT_EQ(Sync({set}), XR_SESSION_NOT_FOCUSED);
  EXPECT_EQ(PollEvents(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED), 1);
  EXPECT_EQ(CurrentProfile(left_), XR_NULL_PATH);
  // quit is bound only to the left menu button, so with the left hand gone it has no sources.
  EXPECT_EQ(BoundSources(quit), std::vector<XrPath>{});
}

// Without focus xrSyncActions succeeds with XR_SESSION_NOT_FOCUSED and every
// action reads inactive, whichever sets are synced.
TEST_F(LoaderActionRulesTest, AnUnfocusedSyncLeavesEveryActionInactive) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrActionSet other = ActionSet("never_attached");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/right/input/a/click"}}), XR_SUCCESS);
  // Before anything is attached, a sync naming no sets still returns XR_SESSION_NOT_FOCUSED rather
  // than an error.
  EXPECT_EQ(Sync({}), XR_SESSION_NOT_FOCUSED);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
  struct Case {
    const char* what;
    std::vector<XrActionSet> sets;
    XrResult expected;
  };
  // Each unfocused sync leaves fire inactive although its button is held. Naming a set never
  // attached turns the result into XR_ERROR_ACTIONSET_NOT_ATTACHED, while the read stays inactive.
  const Case unfocused[] = {{"the attached set", {set}, XR_SESSION_NOT_FOCUSED},
                            {"no set", {}, XR_SESSION_NOT_FOCUSED},
                            {"a set never attached", {set, other}, XR_ERROR_ACTIONSET_NOT_ATTACHED}};
  for (const Case& c : unfocused) {
    EXPECT_EQ(Sync(c.sets), c.expected) << c.what;
    EXPECT_FALSE(Boolean(fire).isActive) << c.what;
  }
  Focus();
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  EXPECT_TRUE(Boolean(fire).isActive);
  EXPECT_TRUE(Boolean(fire).currentState);
  // Leaving focus (an exit request) makes the next sync unfocused again.
  ASSERT_EQ(xrRequestExitSession(session_), XR_SUCCESS);
  EXPECT_EQ(Sync({set}), XR_SESSION_NOT_FOCUSED);
  XrActionStateBoolean after = Boolean(fire);
  EXPECT_FALSE(after.isActive);
  EXPECT_FALSE(after.currentState);
  EXPECT_FALSE(after.changedSinceLastSync);
}

// An action that goes inactive reads zero and unchanged, whatever it read
// before: a device switched off, and a set left out of the sync.
TEST_F(LoaderActionRulesTest, AnInactiveActionReadsZeroAndUnchanged) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  XrAction squeeze = Action(set, "squeeze", XR_ACTION_TYPE_FLOAT_INPUT, {});
  XrActionSet menu = ActionSet("menu");
  XrAction open = Action(menu, "open", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/right/input/a/click"},
                             {squeeze, "/user/hand/right/input/squeeze/value"},
                             {open, "/user/hand/right/input/b/click"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set, menu}), XR_SUCCESS);
  Focus();
  struct Case {
    const char* what;
    bool device_off;
  };
  // Each round first switches the device on, presses both buttons, sets the squeeze to 0.75 and
  // checks the reads. The second round thus starts from the same state after the first round
  // switched the device off.
  for (const Case c : {Case{"device switched off", true}, Case{"set left out", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/b/click"), XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_float_(session_, right_, Path("/user/hand/right/input/squeeze/value"), 0.75f), XR_SUCCESS);
    ASSERT_EQ(Sync({set, menu}), XR_SUCCESS);
    ASSERT_TRUE(Boolean(fire).currentState);
    // open's button was unpressed at the previous sync in both rounds (none yet in the first;
    // inactive in the second), so pressing it reads as a change.
    ASSERT_TRUE(Boolean(open).changedSinceLastSync);
    ASSERT_FLOAT_EQ(Float(squeeze).currentState, 0.75f);
    if (c.device_off) {
      ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_FALSE), XR_SUCCESS);
      ASSERT_EQ(Sync({set, menu}), XR_SUCCESS);
    } else {
      ASSERT_EQ(Sync({set}), XR_SUCCESS);  // menu is not synced
    }
    // With the device off, every action must read zeroed. With menu left out of the sync, fire
    // stays active and only open goes inactive, zero and unchanged.
    if (c.device_off) {
      for (XrAction action : {fire, open}) {
        XrActionStateBoolean b = Boolean(action);
        EXPECT_FALSE(b.isActive);
        EXPECT_FALSE(b.currentState);
        EXPECT_FALSE(b.changedSinceLastSync);
      }
      XrActionStateFloat f = Float(squeeze);
      EXPECT_FALSE(f.isActive);
      EXPECT_EQ(f.currentState, 0.0f);
      EXPECT_FALSE(f.changedSinceLastSync);
    } else {
      EXPECT_TRUE(Boolean(fire).isActive);
      XrActionStateBoolean b = Boolean(open);
      EXPECT_FALSE(b.isActive);
      EXPECT_FALSE(b.currentState);
      EXPECT_FALSE(b.changedSinceLastSync);
    }
  }
}

// high_set and low_set are the priorities of first and second. The flags say whether each set's
// action on the shared trigger should read active.
struct PriorityCase {
  uint32_t high_set, low_set;
  bool high_active, low_active;
};

// Sets synced together that bind one input source: only the highest
// priority reads it; equal priorities share it.
TEST_F(LoaderActionRulesTest, TheHigherPrioritySetTakesASharedSource) {
  // At priorities 2 over 1, a takes the trigger; at 1 under 2, b takes it; at 3 and 3, both read
  // it.
  const PriorityCase cases[] = {{2, 1, true, false}, {1, 2, false, true}, {3, 3, true, true}};
  for (const PriorityCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.high_set) + " vs " + std::to_string(c.low_set));
    StartSimulated();
    XrActionSet first = ActionSet("first", c.high_set);
    XrActionSet second = ActionSet("second", c.low_set);
    XrAction a = Action(first, "a", XR_ACTION_TYPE_FLOAT_INPUT, {});
    XrAction b = Action(second, "b", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    XrAction b_own = Action(second, "b_own", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    // One source, trigger, under two of its paths; b_own has a source of its own.
    ASSERT_EQ(Suggest(kTouch, {{a, "/user/hand/right/input/trigger/value"},
                               {b, "/user/hand/right/input/trigger/touch"},
                               {b_own, "/user/hand/right/input/a/click"}}),
              XR_SUCCESS);
    ASSERT_EQ(Attach({first, second}), XR_SUCCESS);
    Focus();
    ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_float_(session_, right_, Path("/user/hand/right/input/trigger/value"), 0.5f), XR_SUCCESS);
    // Synced together, only the winning set's action on the trigger is active. b_own is bound to a
    // source no other set binds, so it is active in every case.
    ASSERT_EQ(Sync({first, second}), XR_SUCCESS);
    EXPECT_EQ(Float(a).isActive, c.high_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(b).isActive, c.low_active ? XR_TRUE : XR_FALSE);
    EXPECT_TRUE(Boolean(b_own).isActive);
    // Synced alone, a set reads its sources whatever its priority.
    ASSERT_EQ(Sync({second}), XR_SUCCESS);
    EXPECT_TRUE(Boolean(b).isActive);
    EXPECT_FALSE(Float(a).isActive);
    Stop();
  }
}

// A query for a subaction path reads only what is bound under it.
TEST_F(LoaderActionRulesTest, ASubactionPathReadsOnlyItsOwnBindings) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  // Both actions declare both hands, but only left-hand bindings are suggested.
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left_, right_});
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left_, right_});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/left/input/x/click"}, {hold, "/user/hand/left/input/grip/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  // Both hands' devices are on, so any right-hand inactivity comes from the missing binding, not
  // from a missing device.
  for (XrPath hand : {left_, right_}) ASSERT_EQ(set_active_(session_, Path(kTouch), hand, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool_(session_, left_, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  EXPECT_TRUE(Boolean(fire, left_).isActive);
  EXPECT_TRUE(Boolean(fire, left_).currentState);
  EXPECT_FALSE(Boolean(fire, right_).isActive);
  EXPECT_FALSE(Boolean(fire, right_).currentState);
  // A read with XR_NULL_PATH spans all subaction paths, so the left binding alone makes it active.
  EXPECT_TRUE(Boolean(fire).isActive);
  EXPECT_TRUE(Pose(hold, left_).isActive);
  EXPECT_FALSE(Pose(hold, right_).isActive);
}

// A simulated device switched off takes its hand out: pose actions inactive,
// action spaces without location, no current profile after the next sync.
// Switched on, it comes back, and its simulated input reaches the actions
// whichever of the profile's paths they are bound to.
TEST_F(LoaderActionRulesTest, ASimulatedDeviceComesAndGoesWithItsProfile) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left_});
  XrAction squeeze = Action(set, "squeeze", XR_ACTION_TYPE_FLOAT_INPUT, {left_});
  XrAction pressed = Action(set, "pressed", XR_ACTION_TYPE_BOOLEAN_INPUT, {left_});
  XrAction menu = Action(set, "menu", XR_ACTION_TYPE_FLOAT_INPUT, {left_});
  ASSERT_EQ(Suggest(kTouch, {{hold, "/user/hand/left/input/grip/pose"},
                             {squeeze, "/user/hand/left/input/trigger"},        // the identifier alone
                             {pressed, "/user/hand/left/input/trigger/value"},  // an axis read as a button
                             {menu, "/user/hand/left/input/menu/click"}}),      // a button read as an axis
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  // The action space is made after attaching but before focus and before any device is on, and it
  // is kept across all the on/off rounds.
  XrSpace stage = Stage();
  const XrSpace hold_space = ActionSpace(hold, left_);
  ASSERT_NE(hold_space, XR_NULL_HANDLE);
  Focus();
  ASSERT_EQ(set_float_(session_, left_, Path("/user/hand/left/input/trigger/value"), 0.9f), XR_SUCCESS);
  ASSERT_EQ(set_bool_(session_, left_, Path("/user/hand/left/input/menu/click"), XR_TRUE), XR_SUCCESS);
  // Returns the hold space's location flags relative to the stage at time 1.
  auto located = [&] {
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(hold_space, stage, 1, &location), XR_SUCCESS);
    return location.locationFlags;
  };
  // The inputs are set once before the loop, so the final on round shows that they survive the
  // device being off. With the device on, trigger 0.9 reaches squeeze through the bare identifier,
  // reaches pressed as true, and the pressed menu button reads 1.0 in menu. With it off, all of
  // these read zero.
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    ASSERT_EQ(set_active_(session_, Path(kTouch), left_, on ? XR_TRUE : XR_FALSE), XR_SUCCESS);
    ASSERT_EQ(Sync({set}), XR_SUCCESS);
    EXPECT_EQ(CurrentProfile(left_), on ? Path(kTouch) : XR_NULL_PATH);
    EXPECT_EQ(Pose(hold, left_).isActive, on ? XR_TRUE : XR_FALSE);
    // With the device off, the space must report no location flags at all.
    EXPECT_EQ(located(), on ? 15u : 0u);
    EXPECT_FLOAT_EQ(Float(squeeze, left_).currentState, on ? 0.9f : 0.0f);
    EXPECT_EQ(Boolean(pressed, left_).currentState, on ? XR_TRUE : XR_FALSE);
    EXPECT_FLOAT_EQ(Float(menu, left_).currentState, on ? 1.0f : 0.0f);
  }
}

// An action space outlives the pose action it was made from and that
// action's set: it keeps locating until the space itself is destroyed. The
// destroyed handles are gone for the application, and a destroyed set takes
// its actions' handles with it.
TEST_F(LoaderActionRulesTest, AnActionSpaceOutlivesItsActionAndItsSet) {
  struct Case {
    const char* what;
    bool destroy_set;
  };
  // Each case makes its own instance and ends with Stop, so handles from one case never reach the
  // next.
  for (const Case c : {Case{"action destroyed", false}, Case{"set destroyed", true}}) {
    SCOPED_TRACE(c.what);
    StartSimulated();
    XrActionSet set = ActionSet("play");
    XrAction hold = Action(set, "hold", XR_ACTION_TYPE_POSE_INPUT, {left_});
    XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    ASSERT_EQ(Suggest(kTouch, {{hold, "/user/hand/left/input/grip/pose"}, {fire, "/user/hand/left/input/x/click"}}),
              XR_SUCCESS);
    ASSERT_EQ(Attach({set}), XR_SUCCESS);
    XrSpace stage = Stage();
    const XrSpace hold_space = ActionSpace(hold, left_);
    ASSERT_NE(hold_space, XR_NULL_HANDLE);
    Focus();
    ASSERT_EQ(set_active_(session_, Path(kTouch), left_, XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(Sync({set}), XR_SUCCESS);
    auto located = [&] {
      XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
      EXPECT_EQ(xrLocateSpace(hold_space, stage, 1, &location), XR_SUCCESS);
      return location.locationFlags;
    };
    ASSERT_EQ(located(), 15u);
    if (c.destroy_set) {
      // Destroying the set also invalidates hold's handle, and a second destroy of the set fails.
      // The sync that follows names no sets.
      ASSERT_EQ(xrDestroyActionSet(set), XR_SUCCESS);
      EXPECT_EQ(xrDestroyAction(hold), XR_ERROR_HANDLE_INVALID) << "went with its set";
      EXPECT_EQ(xrDestroyActionSet(set), XR_ERROR_HANDLE_INVALID);
      ASSERT_EQ(Sync({}), XR_SUCCESS);
    } else {
      // Only hold is destroyed, so fire, in the same set, must still sync and read active.
      ASSERT_EQ(xrDestroyAction(hold), XR_SUCCESS);
      EXPECT_EQ(xrDestroyAction(hold), XR_ERROR_HANDLE_INVALID);
      ASSERT_EQ(Sync({set}), XR_SUCCESS);
      EXPECT_TRUE(Boolean(fire).isActive) << "the set syncs on";
    }
    // Three more frames, each of which must still locate the space with the same flags as before
    // the destroy.
    for (int frame = 0; frame < 3; ++frame) {
      RunFrame();
      EXPECT_EQ(located(), 15u);
    }
    // The space is destroyed explicitly, as the last handle left from hold.
    EXPECT_EQ(xrDestroySpace(hold_space), XR_SUCCESS);
    Stop();
  }
}

// value is what the read should give with the inputs set below: the a button as 1, the trigger as
// 0.9, the thumbstick x as 0.75. An inactive read gives 0.
struct CoercionCase {
  XrActionType type;
  const char* binding;
  bool active;
  float value;  // the float, the boolean as 0 or 1, or the vector's x
};

// A source is read as an action's type only where it converts: a float
// through the threshold as a boolean, a boolean as 0 or 1, a vector's axes
// only through their own x and y, a pose only as a pose. An action bound
// only to sources that do not convert is taken at suggestion and reads
// inactive, without bound sources.
TEST_F(LoaderActionRulesTest, SourcesConvertOnlyToTheTypesTheyCanBeReadAs) {
  // Boolean rows read trigger 0.9 and thumbstick x 0.75 as true, so both values are above the
  // threshold. Float rows read the a button as 1.0. Only the whole thumbstick feeds a vector
  // action, giving x 0.75 and y -0.25. Every pose row expects value 0.
  const CoercionCase cases[] = {
      {XR_ACTION_TYPE_BOOLEAN_INPUT, "/user/hand/right/input/a/click", true, 1.0f},
      {XR_ACTION_TYPE_BOOLEAN_INPUT, "/user/hand/right/input/trigger/value", true, 1.0f},
      {XR_ACTION_TYPE_BOOLEAN_INPUT, "/user/hand/right/input/thumbstick/x", true, 1.0f},
      {XR_ACTION_TYPE_BOOLEAN_INPUT, "/user/hand/right/input/grip/pose", false, 0.0f},
      {XR_ACTION_TYPE_BOOLEAN_INPUT, "/user/hand/right/input/thumbstick", false, 0.0f},
      {XR_ACTION_TYPE_FLOAT_INPUT, "/user/hand/right/input/a/click", true, 1.0f},
      {XR_ACTION_TYPE_FLOAT_INPUT, "/user/hand/right/input/trigger/value", true, 0.9f},
      {XR_ACTION_TYPE_FLOAT_INPUT, "/user/hand/right/input/thumbstick/x", true, 0.75f},
      {XR_ACTION_TYPE_FLOAT_INPUT, "/user/hand/right/input/thumbstick", false, 0.0f},
      {XR_ACTION_TYPE_FLOAT_INPUT, "/user/hand/right/input/aim/pose", false, 0.0f},
      {XR_ACTION_TYPE_VECTOR2F_INPUT, "/user/hand/right/input/thumbstick", true, 0.75f},
      {XR_ACTION_TYPE_VECTOR2F_INPUT, "/user/hand/right/input/thumbstick/click", false, 0.0f},
      {XR_ACTION_TYPE_VECTOR2F_INPUT, "/user/hand/right/input/thumbstick/x", false, 0.0f},
      {XR_ACTION_TYPE_VECTOR2F_INPUT, "/user/hand/right/input/trigger/value", false, 0.0f},
      {XR_ACTION_TYPE_VECTOR2F_INPUT, "/user/hand/right/input/grip/pose", false, 0.0f},
      {XR_ACTION_TYPE_POSE_INPUT, "/user/hand/right/input/grip/pose", true, 0.0f},
      {XR_ACTION_TYPE_POSE_INPUT, "/user/hand/right/input/trigger/value", false, 0.0f},
      {XR_ACTION_TYPE_POSE_INPUT, "/user/hand/right/input/a/click", false, 0.0f},
      {XR_ACTION_TYPE_POSE_INPUT, "/user/hand/right/input/thumbstick", false, 0.0f},
  };
  StartSimulated();
  // The vector setter is fetched here by name; the boolean and float setters are the fixture's
  // members.
  auto set_vector = Get<PFN_xrSetInputDeviceStateVector2fEXT>("xrSetInputDeviceStateVector2fEXT");
  XrActionSet set = ActionSet("play");
  std::vector<XrAction> actions;
  std::vector<std::pair<XrAction, const char*>> bindings;
  for (const CoercionCase& c : cases) {
    // Actions are named c0, c1, … in case order, so case index i is also the index into actions.
    const std::string name = "c" + std::to_string(actions.size());
    actions.push_back(Action(set, name.c_str(), c.type, {}));
    bindings.push_back({actions.back(), c.binding});
  }
  // All rows go in one suggestion, and it succeeds although several rows cannot convert.
  ASSERT_EQ(Suggest(kTouch, bindings), XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(set_float_(session_, right_, Path("/user/hand/right/input/trigger/value"), 0.9f), XR_SUCCESS);
  ASSERT_EQ(set_float_(session_, right_, Path("/user/hand/right/input/thumbstick/x"), 0.75f), XR_SUCCESS);
  // thumbstick/x and the whole stick are given the same x of 0.75, so float, boolean and vector
  // reads all expect the same number.
  ASSERT_EQ(set_vector(session_, right_, Path("/user/hand/right/input/thumbstick"), {0.75f, -0.25f}), XR_SUCCESS);
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CoercionCase& c = cases[i];
    SCOPED_TRACE(std::string(c.binding) + " as type " + std::to_string(c.type));
    bool active = false;
    float value = 0.0f;
    // info is used only by the vector branch, which calls xrGetActionStateVector2f directly.
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = actions[i];
    switch (c.type) {
      case XR_ACTION_TYPE_BOOLEAN_INPUT: {
        XrActionStateBoolean b = Boolean(actions[i]);
        active = b.isActive;
        value = b.currentState ? 1.0f : 0.0f;
        break;
      }
      case XR_ACTION_TYPE_FLOAT_INPUT: {
        XrActionStateFloat f = Float(actions[i]);
        active = f.isActive;
        value = f.currentState;
        break;
      }
      case XR_ACTION_TYPE_VECTOR2F_INPUT: {
        XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
        EXPECT_EQ(xrGetActionStateVector2f(session_, &info, &v), XR_SUCCESS);
        active = v.isActive;
        value = v.currentState.x;
        // y is checked only where the stick converts; inactive vector rows expect x as 0.
        if (c.active) {
          EXPECT_FLOAT_EQ(v.currentState.y, -0.25f);
        }
        break;
      }
      // Pose actions carry no value, so value stays 0.0f.
      default:
        active = Pose(actions[i]).isActive;
        break;
    }
    EXPECT_EQ(active, c.active);
    EXPECT_FLOAT_EQ(value, c.value);
    // A converting source leaves the action with a bound source, and a non-converting one leaves
    // it with none.
    EXPECT_EQ(BoundSources(actions[i]).empty(), !c.active);
  }
}

// XR_EXT_palm_pose gives every profile with hands its palm pose, the grip
// surface of 1.1: the grip's palm normal as +X, +Y turned towards the
// grip's -Z. Without the extension the path is refused.
TEST_F(LoaderActionRulesTest, ThePalmPoseIsTheGripSurface) {
  // This test starts with its own extension list, so the hand paths and set_active_ that the later
  // calls use are assigned here.
  Start({"XR_EXT_conformance_automation", "XR_EXT_palm_pose"});
  left_ = Path("/user/hand/left");
  right_ = Path("/user/hand/right");
  set_active_ = Get<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT");
  XrActionSet set = ActionSet("hands");
  XrAction grip = Action(set, "grip", XR_ACTION_TYPE_POSE_INPUT, {right_});
  XrAction palm = Action(set, "palm", XR_ACTION_TYPE_POSE_INPUT, {right_});
  // The palm path is also accepted for these other profiles with hands; these left-hand
  // suggestions only check that it is accepted.
  for (const char* profile : {kSimple, "/interaction_profiles/valve/index_controller",
                              "/interaction_profiles/htc/vive_controller"}) {
    EXPECT_EQ(Suggest(profile, {{palm, "/user/hand/left/input/palm_ext/pose"}}), XR_SUCCESS) << profile;
  }
  ASSERT_EQ(Suggest(kTouch, {{grip, "/user/hand/right/input/grip/pose"},
                             {palm, "/user/hand/right/input/palm_ext/pose"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  EXPECT_TRUE(Pose(palm, right_).isActive);
  XrSpace stage = Stage();
  auto locate = [&](XrAction action) {
    const XrSpace space = ActionSpace(action, right_);
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(space, stage, 1, &location), XR_SUCCESS);
    EXPECT_NE(location.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT, 0u);
    return location.pose;
  };
  const XrPosef g = locate(grip);
  const XrPosef p = locate(palm);
  // The palm pose in the grip's frame is turned 75 degrees about -X.
  const float half_turn = 75.0f / 2.0f * 3.14159265f / 180.0f;
  const XrQuaternionf& a = g.orientation;
  // b is that turn about -X as (x, y, z, w). The four lines below form the Hamilton product a·b,
  // which is the grip orientation followed by the turn in the grip's own frame.
  const XrQuaternionf b{-std::sin(half_turn), 0.0f, 0.0f, std::cos(half_turn)};
  const XrQuaternionf expected{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                               a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                               a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                               a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  // q and -q are the same rotation, so the absolute value of the dot product of the two unit
  // quaternions is compared with 1.
  const float dot = expected.x * p.orientation.x + expected.y * p.orientation.y + expected.z * p.orientation.z +
                    expected.w * p.orientation.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
  Stop();
  // A fresh simulated start, without the palm extension, must refuse the palm path.
  StartSimulated();
  XrActionSet plain = ActionSet("plain");
  XrAction pose = Action(plain, "pose", XR_ACTION_TYPE_POSE_INPUT, {});
  EXPECT_EQ(Suggest(kTouch, {{pose, "/user/hand/left/input/palm_ext/pose"}}), XR_ERROR_PATH_UNSUPPORTED);
}

// One call of xrGetInputSourceLocalizedName to check: whether the set must be attached first, the
// source path to name, the components asked for and the result expected.
struct NameCase {
  const char* what;
  bool attached;
  const char* source;  // nullptr: XR_NULL_PATH
  XrPath raw_source;   // used when source is nullptr and this is not 0
  XrInputSourceLocalizedNameFlags components;
  XrResult expected;
};

TEST_F(LoaderActionRulesTest, LocalizedNamesCheckTheirArguments) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/left/input/x/click"}}), XR_SUCCESS);
  const XrInputSourceLocalizedNameFlags all = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT |
                                              XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT |
                                              XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
  // Cases run in order and attaching happens once, at the first case that needs it, so the
  // unattached case must come first.
  const NameCase cases[] = {
      {"before attaching", false, "/user/hand/left/input/x/click", 0, all, XR_ERROR_ACTIONSET_NOT_ATTACHED},
      {"no components", true, "/user/hand/left/input/x/click", 0, 0, XR_ERROR_VALIDATION_FAILURE},
      {"an unknown component bit", true, "/user/hand/left/input/x/click", 0, all | 0x10, XR_ERROR_VALIDATION_FAILURE},
      {"XR_NULL_PATH", true, nullptr, 0, all, XR_ERROR_PATH_INVALID},
      {"not a path", true, nullptr, XrPath{0x7fff1234}, all, XR_ERROR_PATH_INVALID},
      {"every component", true, "/user/hand/left/input/x/click", 0, all, XR_SUCCESS},
  };
  bool attached = false;
  for (const NameCase& c : cases) {
    if (c.attached && !attached) {
      ASSERT_EQ(Attach({set}), XR_SUCCESS);
      attached = true;
    }
    XrInputSourceLocalizedNameGetInfo info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
    info.sourcePath = c.source != nullptr ? Path(c.source) : c.raw_source;
    info.whichComponents = c.components;
    uint32_t count = 0;
    // Only the size query is made, with capacity 0 and a null buffer, so each case checks argument
    // validation alone.
    EXPECT_EQ(xrGetInputSourceLocalizedName(session_, &info, 0, &count, nullptr), c.expected) << c.what;
  }
  // With a current profile the name says it.
  Focus();
  ASSERT_EQ(set_active_(session_, Path(kTouch), left_, XR_TRUE), XR_SUCCESS);
  ASSERT_EQ(Sync({set}), XR_SUCCESS);
  XrInputSourceLocalizedNameGetInfo info{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
  info.sourcePath = Path("/user/hand/left/input/x/click");
  info.whichComponents = all;
  // 96 bytes hold the expected name and its terminator.
  char name[96] = {};
  uint32_t count = 0;
  ASSERT_EQ(xrGetInputSourceLocalizedName(session_, &info, sizeof(name), &count, name), XR_SUCCESS);
  // With all three components, the name joins the user path, the current profile and the
  // component, in that order.
  EXPECT_STREQ(name, "Left Hand Oculus Touch Controller Primary Button");
}

}  // namespace
}  // namespace tavrel::testing
