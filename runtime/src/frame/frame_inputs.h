// The head tracking the frame loop reads: the views it hands out, the pose
// it stamps on them, and the engine timing it reports back.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

class FrameInputs {
 public:
  virtual ~FrameInputs() = default;
  // Advances the tracking by dt seconds, once per xrWaitFrame.
  virtual void Update(float dt) = 0;
  virtual void ReportEnginePipelineMs(double ms) = 0;
  virtual void GetEyeViews(XrView* views, uint32_t count) = 0;
  virtual uint64_t GetTrackingSequence() const = 0;
  virtual int64_t GetTrackingTimestamp() const = 0;
  virtual double GetTrackingReceiveAgeMs() const = 0;
  virtual float AppliedJitterX() const = 0;
  virtual float AppliedJitterY() const = 0;
  virtual bool HasTrackingReceiver() const = 0;
  virtual bool HasStreamingFov() const = 0;
  virtual bool SubmittedFovMatchesStreaming(const XrFovf& submitted_left, float tolerance) const = 0;
};

}  // namespace tavrel
