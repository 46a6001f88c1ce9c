// What xrSyncActions makes active, through the Khronos loader: syncing
// nothing, the sets and subaction paths listed, and what an inactive action
// reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_session_fixture.h"

namespace tavrel::testing {
namespace {

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";

class LoaderActionSyncTest : public LoaderSessionTest {
 protected:
  void StartSimulated() {
    Start({"XR_EXT_conformance_automation"});
    left_ = Path("/user/hand/left");
    right_ = Path("/user/hand/right");
    set_active_ = Get<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT");
    set_bool_ = Get<PFN_xrSetInputDeviceStateBoolEXT>("xrSetInputDeviceStateBoolEXT");
  }
  // Both controllers on, every button of the test pressed.
  void PressBoth() {
    for (XrPath hand : {left_, right_}) ASSERT_EQ(set_active_(session_, Path(kTouch), hand, XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, left_, Path("/user/hand/left/input/x/click"), XR_TRUE), XR_SUCCESS);
    ASSERT_EQ(set_bool_(session_, right_, Path("/user/hand/right/input/a/click"), XR_TRUE), XR_SUCCESS);
  }
  XrResult SyncWith(std::vector<XrActiveActionSet> active) {
    XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
    info.countActiveActionSets = static_cast<uint32_t>(active.size());
    info.activeActionSets = active.data();
    return xrSyncActions(session_, &info);
  }
  XrActionStateBoolean Boolean(XrAction action, XrPath subaction = XR_NULL_PATH) {
    XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
    info.action = action;
    info.subactionPath = subaction;
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(session_, &info, &state), XR_SUCCESS);
    return state;
  }

  XrPath left_ = XR_NULL_PATH, right_ = XR_NULL_PATH;
  PFN_xrSetInputDeviceActiveEXT set_active_ = nullptr;
  PFN_xrSetInputDeviceStateBoolEXT set_bool_ = nullptr;
};

// A sync of no set succeeds whether or not anything is attached; a listed
// set that is not attached is refused.
TEST_F(LoaderActionSyncTest, SyncingNothingSucceedsAttachedOrNot) {
  StartSimulated();
  XrActionSet set = ActionSet("play");
  XrActionSet other = ActionSet("never_attached");
  XrAction fire = Action(set, "fire", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  ASSERT_EQ(Suggest(kTouch, {{fire, "/user/hand/right/input/a/click"}}), XR_SUCCESS);
  Focus();
  EXPECT_EQ(Sync({}), XR_SUCCESS) << "nothing attached";
  XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
  EXPECT_EQ(xrSyncActions(session_, &info), XR_SUCCESS) << "no array either";
  EXPECT_EQ(Sync({other}), XR_ERROR_ACTIONSET_NOT_ATTACHED) << "nothing attached";
  ASSERT_EQ(Attach({set}), XR_SUCCESS);
  EXPECT_EQ(Sync({}), XR_SUCCESS) << "attached";
  EXPECT_EQ(Sync({other}), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  EXPECT_EQ(Sync({set, other}), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  EXPECT_EQ(Sync({set}), XR_SUCCESS);
}

}  // namespace
}  // namespace tavrel::testing
