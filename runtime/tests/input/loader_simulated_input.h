// A loader session whose input comes from XR_EXT_conformance_automation:
// the devices it switches on and the states it sets, and readers of the
// action states the application then sees.
#pragma once

#include "loader_session_fixture.h"

namespace tavrel::testing {

class LoaderSimulatedInputTest : public LoaderSessionTest {
 protected:
  // Starts an instance with the automation extension and finds its functions.
  void StartSimulated();

  XrActionStateBoolean Boolean(XrAction action, XrPath subaction = XR_NULL_PATH);
  XrActionStateFloat Float(XrAction action, XrPath subaction = XR_NULL_PATH);
  XrActionStateVector2f Vector(XrAction action, XrPath subaction = XR_NULL_PATH);
  XrActionStatePose Pose(XrAction action, XrPath subaction = XR_NULL_PATH);

  XrPath left_ = XR_NULL_PATH, right_ = XR_NULL_PATH;
  PFN_xrSetInputDeviceActiveEXT set_active_ = nullptr;
  PFN_xrSetInputDeviceStateBoolEXT set_bool_ = nullptr;
  PFN_xrSetInputDeviceStateFloatEXT set_float_ = nullptr;
  PFN_xrSetInputDeviceStateVector2fEXT set_vector_ = nullptr;
};

}  // namespace tavrel::testing
