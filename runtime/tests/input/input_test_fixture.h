// An instance and a Metal-bound session driven through the runtime's own
// entry functions (resolved by name, as the loader would), with helpers for
// actions, bindings and the streamed tracking.
#pragma once

#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <string>
#include <vector>

#include <qv/gpu/gpu.h>

#include "entry/dispatch_table.h"
#include "entry/runtime.h"
#include "session/session.h"

namespace tavrel::testing {

// Any runtime function by name, from the dispatch table.
PFN_xrVoidFunction XrVoidFn(const char* name, XrInstance instance);
template <typename Fn>
Fn XrFn(const char* name, XrInstance instance = XR_NULL_HANDLE) {
  return reinterpret_cast<Fn>(XrVoidFn(name, instance));
}

// Tracking-like records fed by the test (the network side is tested with
// the real receiver elsewhere).
class ScriptedTracking : public TrackingSource {
 public:
  bool IsReceiving() const override { return true; }
  bool GetPredictedPose(TrackingSample* sample) override;
  bool GetLatestPose(TrackingSample* sample) override;
  uint64_t GetTrackingSequence() const override { return sample.sequence; }
  int64_t GetTrackingTimestamp() const override { return sample.timestamp; }
  double GetTrackingReceiveAgeMs() const override { return 1.0; }
  TrackingSample sample;
};

class InputSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void CreateInstance(std::vector<const char*> extensions = {}, XrVersion api = XR_MAKE_VERSION(1, 0, 0));
  void CreateSession();
  // Runs the session to FOCUSED (begin, one frame).
  void Focus();
  XrPath Path(const char* text);
  XrActionSet MakeActionSet(const char* name);
  XrAction MakeAction(XrActionSet set, const char* name, XrActionType type, std::vector<XrPath> subactions = {});
  XrResult Suggest(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings);
  XrResult Attach(std::vector<XrActionSet> sets);
  XrResult Sync(XrActionSet set = XR_NULL_HANDLE);
  XrActionStateBoolean Boolean(XrAction action, XrPath subaction = XR_NULL_PATH, XrResult expected = XR_SUCCESS);
  XrActionStateFloat Float(XrAction action, XrPath subaction = XR_NULL_PATH, XrResult expected = XR_SUCCESS);
  XrActionStateVector2f Vector(XrAction action, XrPath subaction = XR_NULL_PATH);
  XrActionStatePose Pose(XrAction action, XrPath subaction = XR_NULL_PATH);
  std::string ProfileOf(const char* hand);
  Session* SessionObject() const;
  // Events of the given type queued so far.
  int DrainEvents(XrStructureType type);

  qv::gpu::Ref<qv::gpu::CommandQueue> queue_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
};

}  // namespace tavrel::testing
