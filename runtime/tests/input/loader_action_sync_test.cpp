// What xrSyncActions makes active, through the Khronos loader: syncing
// nothing, the sets and subaction paths listed, and what an inactive action
// reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loader_simulated_input.h"

namespace tavrel::testing {
namespace {

// Interaction profile used for every binding suggestion here and passed as the profile argument
// when a simulated controller is switched on.
constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";

// The ways the right hand's actions go inactive.
enum class Inactive { kNoDeviceYet, kDeviceOff, kFocusLost, kSetLeftOut, kHigherSetTakesSources };

// Adds sync helpers to LoaderSimulatedInputTest, whose session_, left_, right_, automation
// function pointers and Sync, Attach and Suggest helpers the tests here call directly.
class LoaderActionSyncTest : public LoaderSimulatedInputTest {
 protected:
  // Both controllers on, every button of the test pressed.
  void PressBoth() {
    // Each hand's device is switched on under kTouch before any input value is set on that hand.
    for (XrPath hand : {left_, right_}) ASSERT_EQ(set_active_(session_, Path(kTouch), hand, XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, left_, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
  }
  // Unlike Sync, which is given action set handles, this takes whole XrActiveActionSet entries, so
  // each listing of a set can carry its own subaction path. The vector is held by value for the
  // whole call, so activeActionSets stays valid through xrSyncActions; an empty vector gives a
  // count of 0.
  XrResult SyncWith(std::vector<XrActiveActionSet> active) {
    XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
    info.countActiveActionSets = static_cast<uint32_t>(active.size());
    info.activeActionSets = active.data();
    return xrSyncActions(session_, &info);
  }

  // Syncs so that the set play's right-hand actions read inactive.
  void MakeInactive(Inactive how, XrActionSet play, XrActionSet over);
};

// Called after play has been synced with the right device on and every input set. The five ways
// differ in which step removes the right-hand sources from play: nothing, a switched-off device,
// lost focus, a sync without play, or a sync in which over also claims them.
void LoaderActionSyncTest::MakeInactive(Inactive how, XrActionSet play, XrActionSet over) {
  switch (how) {
    // The test never switches a device on in this case, so there is nothing more to undo.
    case Inactive::kNoDeviceYet:
      break;
    case Inactive::kDeviceOff:
      ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_FALSE), XR_SUCCESS);
      ASSERT_EQ(Sync({play}), XR_SUCCESS);
      break;
    // xrRequestExitSession takes the session out of focus, so the next sync cannot make anything
    // active.
    case Inactive::kFocusLost:
      ASSERT_EQ(xrRequestExitSession(session_), XR_SUCCESS);
      // XR_SESSION_NOT_FOCUSED is a success code, not an error, so the sync is asserted to return
      // exactly that.
      ASSERT_EQ(Sync({play}), XR_SESSION_NOT_FOCUSED);
      break;
    // Only over is synced, so play is not among the last sync's active sets.
    case Inactive::kSetLeftOut:
      ASSERT_EQ(Sync({over}), XR_SUCCESS);
      break;
    // over's actions are suggested on the same right-hand sources and over was made with the
    // larger second argument to ActionSet, so syncing both leaves play's actions without sources.
    case Inactive::kHigherSetTakesSources:
      ASSERT_EQ(Sync({play, over}), XR_SUCCESS);
      break;
  }
}

// What an inactive state of any type must read.
template <typename State>
void ExpectZeroed(const State& state) {
  // Only the fields every state type shares are checked here; currentState has a different type
  // per state, so callers check it themselves.
  EXPECT_FALSE(state.isActive);
  EXPECT_FALSE(state.changedSinceLastSync);
  EXPECT_EQ(state.lastChangeTime, 0);
}

// A label for SCOPED_TRACE paired with one way to go inactive.
struct InactiveCase {
  const char* what;
  Inactive how;
};

// A sync of no set succeeds whether or not anything is attached; a listed
// set that is not attached is refused.
TEST_F(LoaderActionSyncTest, SyncingNothingSucceedsAttachedOrNot) {
  // Only play is ever attached; never_attached gives a valid set handle that every sync listing it
  // must refuse.
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrActionSet other = ActionSet("never_attached");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/right/input/a/click"}}), XR_SUCCESS);
  Focus();
  // An empty list succeeds even before anything is attached.
  EXPECT_EQ(Sync({}), XR_SUCCESS) << "nothing attached";
  // Value-initialising the rest of the struct leaves countActiveActionSets 0 and activeActionSets
  // null, which is still a valid empty sync.
  XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
  EXPECT_EQ(xrSyncActions(session_, &info), XR_SUCCESS) << "no array either";
  // An unattached set fails the sync both before and after play is attached.
  EXPECT_EQ(Sync({other}), XR_ERROR_ACTIONSET_NOT_ATTACHED) << "nothing attached";
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  EXPECT_EQ(Sync({}), XR_SUCCESS) << "attached";
  EXPECT_EQ(Sync({other}), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  // One unattached entry fails the whole call even when the other entry is attached.
  EXPECT_EQ(Sync({set, other}), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  EXPECT_EQ(Sync({set}), XR_SUCCESS);
}

// However an action goes inactive, every state type reads zero, unchanged
// and with no change time, not what it read while active.
TEST_F(LoaderActionSyncTest, AnInactiveStateIsZeroedForEveryType) {
  // Each case runs in its own session, from StartSimulated to Stop, so no state from an earlier
  // case carries over.
  const InactiveCase cases[] = {{"before any device", Inactive::kNoDeviceYet},
                                 {"device switched off", Inactive::kDeviceOff},
                                 {"focus lost", Inactive::kFocusLost},
                                 {"set left out", Inactive::kSetLeftOut},
                                 {"a higher set takes the sources", Inactive::kHigherSetTakesSources}};

  for (const InactiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartSimulated();
    // over's three actions are bound to the same right-hand sources as play's three.
    XrActionSet play = ActionSet("play", 1);
    XrActionSet over = ActionSet("over", 2);
    XrAction fire = Action(play, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    XrAction squeeze = Action(play, "squeeze", XR_ACTION_TYPE_FLOAT_INPUT, {});
    XrAction steer = Action(play, "steer", XR_ACTION_TYPE_VECTOR2F_INPUT, {});
    XrAction take = Action(over, "take", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
    XrAction take_squeeze = Action(over, "take_squeeze", XR_ACTION_TYPE_FLOAT_INPUT, {});
    XrAction take_steer = Action(over, "take_steer", XR_ACTION_TYPE_VECTOR2F_INPUT, {});
    ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/right/input/a/click"},
                               {squeeze, "/user/hand/right/input/squeeze/value"},
                               {steer, "/user/hand/right/input/thumbstick"},
                               {take, "/user/hand/right/input/a/click"},
                               {take_squeeze, "/user/hand/right/input/squeeze/value"},
                               {take_steer, "/user/hand/right/input/thumbstick"}}),
              XR_SUCCESS);
    ASSERT_EQ(Attach({play, over}), XR_SUCCESS);
    Focus();
    // With no device ever switched on, play's actions have never been active, so the zero reads
    // below come straight from this sync.
    if (c.how == Inactive::kNoDeviceYet) {
      ASSERT_EQ(Sync({play}), XR_SUCCESS);
    } else {
      ASSERT_EQ(set_active_(session_, Path(kTouch), right_, XR_TRUE), XR_SUCCESS);
      ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
      ASSERT_EQ(set_float_(session_, right_, Path("/user/hand/right/input/squeeze/value"), 0.5f), XR_SUCCESS);
      ASSERT_EQ(set_vector_(session_, right_, Path("/user/hand/right/input/thumbstick"), {0.25f, -0.5f}),
                XR_SUCCESS);
      // These asserts show each state was active with a nonzero change time, so zeros read after
      // MakeInactive prove a reset rather than values never set.
      ASSERT_EQ(Sync({play}), XR_SUCCESS);
      ASSERT_TRUE(Boolean(fire).isActive);
      ASSERT_NE(Boolean(fire).lastChangeTime, 0);
      ASSERT_NE(Float(squeeze).lastChangeTime, 0);
      ASSERT_NE(Vector(steer).lastChangeTime, 0);
      MakeInactive(c.how, play, over);
    }
    XrActionStateBoolean b = Boolean(fire);
    ExpectZeroed(b);
    EXPECT_FALSE(b.currentState);
    XrActionStateFloat f = Float(squeeze);
    ExpectZeroed(f);
    // Reads 0.0 even though 0.5 was last set on the squeeze.
    EXPECT_EQ(f.currentState, 0.0f);
    XrActionStateVector2f v = Vector(steer);
    ExpectZeroed(v);
    // Both components read zero rather than the 0.25 and -0.5 that were set.
    EXPECT_EQ(v.currentState.x, 0.0f);
    EXPECT_EQ(v.currentState.y, 0.0f);
    Stop();
  }
}

// synced_for lists the set's subaction path for each entry of one sync; the flags give the
// expected activity per hand.
struct HandsCase {
  const char* what;
  std::vector<const char*> synced_for;  // one entry per listing of the set; nullptr for XR_NULL_PATH
  bool left_active, right_active;
};

// A set listed with a subaction path is active for that hand only, whether
// its actions have subaction paths or not; listed once per hand it is active
// for both, and XR_NULL_PATH means every hand.
TEST_F(LoaderActionSyncTest, ASubactionPathOfAnActiveSetLimitsItToThatHand) {
  // All cases share one session and run in order; each sync replaces what the previous one made
  // active.
  const HandsCase cases[] = {
      {"right only", {"/user/hand/right"}, false, true},
      {"left only", {"/user/hand/left"}, true, false},
      {"both, listed twice", {"/user/hand/left", "/user/hand/right"}, true, true},
      {"XR_NULL_PATH", {nullptr}, true, true},
      {"XR_NULL_PATH and right", {nullptr, "/user/hand/right"}, true, true},
  };
  StartSimulated();
  XrActionSet set = ActionSet("play");
  // fire has both hand subaction paths with one binding per hand; left_only and right_only have
  // none, which shows that the listing's subaction path limits even an action declared without
  // subaction paths.
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left_, right_});
  XrAction left_only = Action(set, "left_only", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  XrAction right_only = Action(set, "right_only", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/left/input/x/click"},
                             {fire, "/user/hand/right/input/a/click"},
                             {left_only, "/user/hand/left/input/x/click"},
                             {right_only, "/user/hand/right/input/a/click"}}),
            XR_SUCCESS);
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  Focus();
  // Inputs are pressed once for every case, so only the listing decides what reads as pressed.
  PressBoth();
  for (const HandsCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<XrActiveActionSet> active;
    // For example {nullptr, "/user/hand/right"} yields {set, XR_NULL_PATH} and {set, right}; the
    // null entry covers every hand, so both read active.
    for (const char* hand : c.synced_for) active.push_back({set, hand == nullptr ? XR_NULL_PATH : Path(hand)});
    ASSERT_EQ(SyncWith(active), XR_SUCCESS);
    EXPECT_EQ(Boolean(fire, left_).isActive, c.left_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(fire, left_).currentState, c.left_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(fire, right_).isActive, c.right_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(fire, right_).currentState, c.right_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(left_only).isActive, c.left_active ? XR_TRUE : XR_FALSE);
    EXPECT_EQ(Boolean(right_only).isActive, c.right_active ? XR_TRUE : XR_FALSE);
    // An inactive hand reads zero even though its button stays pressed.
    if (!c.left_active) ExpectZeroed(Boolean(fire, left_));
    if (!c.right_active) ExpectZeroed(Boolean(fire, right_));
  }
}

// A subaction path no action of the set has, or one that is no path, is refused.
TEST_F(LoaderActionSyncTest, AnActiveSetsSubactionPathMustBeOneOfItsActions) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrActionSet plain = ActionSet("plain");
  // set's only action has left_ alone; plain's action has no subaction path at all.
  Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {left_});
  Action(plain, "jump", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Attach({set, plain}), XR_SUCCESS);
  Focus();
  struct Case {
    const char* what;
    XrActiveActionSet active;
    XrResult expected;
  };
  // right_ and the gamepad are real paths but no action of set has them, so they get
  // XR_ERROR_PATH_UNSUPPORTED; the raw 0x7fff1234 gets XR_ERROR_PATH_INVALID instead.
  const Case cases[] = {
      {"a hand one action has", {set, left_}, XR_SUCCESS},
      {"a hand no action has", {set, right_}, XR_ERROR_PATH_UNSUPPORTED},
      {"the gamepad", {set, Path("/user/gamepad")}, XR_ERROR_PATH_UNSUPPORTED},
      {"a set without subaction paths", {plain, left_}, XR_ERROR_PATH_UNSUPPORTED},
      {"not a path", {set, XrPath{0x7fff1234}}, XR_ERROR_PATH_INVALID},
  };
  // Each case syncs one entry on the same focused session; only the first is expected to succeed.
  for (const Case& c : cases) EXPECT_EQ(SyncWith({c.active}), c.expected) << c.what;
}

}  // namespace
}  // namespace tavrel::testing
