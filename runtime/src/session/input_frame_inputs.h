// The frame loop's view of head tracking, served by the session's input
// manager.
#pragma once

#include "frame/frame_inputs.h"
#include "input/input_manager.h"

namespace tavrel {

// Lock rule: none of its own; every call takes the input manager's lock.
class InputFrameInputs final : public FrameInputs {
 public:
  explicit InputFrameInputs(InputManager& input) : input_(input) {}

  void Update(float dt) override { input_.Update(dt); }
  void ReportEnginePipelineMs(double ms) override { input_.ReportEnginePipelineMs(ms); }
  void GetEyeViews(XrView* views, uint32_t count) override { input_.GetEyeViews(views, count); }
  uint64_t GetTrackingSequence() const override { return input_.GetTrackingSequence(); }
  int64_t GetTrackingTimestamp() const override { return input_.GetTrackingTimestamp(); }
  double GetTrackingReceiveAgeMs() const override { return input_.GetTrackingReceiveAgeMs(); }
  float AppliedJitterX() const override { return input_.AppliedJitterX(); }
  float AppliedJitterY() const override { return input_.AppliedJitterY(); }
  bool HasTrackingReceiver() const override { return input_.HasTrackingReceiver(); }
  bool HasStreamingFov() const override { return input_.HasStreamingFov(); }
  bool SubmittedFovMatchesStreaming(const XrFovf& submitted_left, float tolerance) const override {
    return input_.SubmittedFovMatchesStreaming(submitted_left, tolerance);
  }

 private:
  InputManager& input_;
};

}  // namespace tavrel
