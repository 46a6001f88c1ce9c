/*
 * Finishes the simulated-input fixture. StartSimulated starts the loader session with the
 * conformance automation extension, caches the left and right hand paths and looks up the
 * extension's four setter functions through the instance. The four readers share one template that
 * fills an action state get info and calls the matching core getter. StartSimulated must run
 * before the hand paths or setters are used, because they are null until then.
 */
#include "loader_simulated_input.h"

namespace tavrel::testing {
namespace {

// One action's state of the given kind, read with the given getter.
template <typename State, typename Getter>
State ReadState(XrSession session, Getter get, XrStructureType type, XrAction action, XrPath subaction) {
  // The state is built with its structure type already set so the getter accepts it. A failing
  // getter is recorded, and the default-filled state is still returned.
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = action;
  info.subactionPath = subaction;
  State state{type};
  EXPECT_EQ(get(session, &info, &state), XR_SUCCESS);
  return state;
}

}  // namespace

void LoaderSimulatedInputTest::StartSimulated() {
  Start({"XR_EXT_conformance_automation"});
  left_ = Path("/user/hand/left");
  right_ = Path("/user/hand/right");
  set_active_ = Get<PFN_xrSetInputDeviceActiveEXT>("xrSetInputDeviceActiveEXT");
  set_bool_ = Get<PFN_xrSetInputDeviceStateBoolEXT>("xrSetInputDeviceStateBoolEXT");
  set_float_ = Get<PFN_xrSetInputDeviceStateFloatEXT>("xrSetInputDeviceStateFloatEXT");
  set_vector_ = Get<PFN_xrSetInputDeviceStateVector2fEXT>("xrSetInputDeviceStateVector2fEXT");
}

XrActionStateBoolean LoaderSimulatedInputTest::Boolean(XrAction action, XrPath subaction) {
  return ReadState<XrActionStateBoolean>(session_, xrGetActionStateBoolean, XR_TYPE_ACTION_STATE_BOOLEAN, action,
                                         subaction);
}

XrActionStateFloat LoaderSimulatedInputTest::Float(XrAction action, XrPath subaction) {
  return ReadState<XrActionStateFloat>(session_, xrGetActionStateFloat, XR_TYPE_ACTION_STATE_FLOAT, action,
                                       subaction);
}

XrActionStateVector2f LoaderSimulatedInputTest::Vector(XrAction action, XrPath subaction) {
  return ReadState<XrActionStateVector2f>(session_, xrGetActionStateVector2f, XR_TYPE_ACTION_STATE_VECTOR2F, action,
                                          subaction);
}

XrActionStatePose LoaderSimulatedInputTest::Pose(XrAction action, XrPath subaction) {
  return ReadState<XrActionStatePose>(session_, xrGetActionStatePose, XR_TYPE_ACTION_STATE_POSE, action, subaction);
}

}  // namespace tavrel::testing
