// What the frame loop needs of the session that owns it: the stream's rates
// and hand-over, the swapchains and spaces it may be handed, and the state
// step a submitted frame causes.
#pragma once

#include <openxr_compat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "frame/frame_sink.h"

namespace tavrel {

class Space;
class Swapchain;

class FrameLoopHost {
 public:
  // What xrWaitFrame paces by, read under one lock: the stream's frame rate
  // (90 without a started stream) and the encoder's time per frame (0
  // without a started stream or when unknown).
  struct StreamRates {
    uint32_t target_hz = 90;
    int64_t encoder_period_ns = 0;
  };

  virtual ~FrameLoopHost() = default;
  virtual StreamRates ReadStreamRates() const = 0;
  virtual bool IsStreamingStarted() const = 0;
  virtual void StartStreamingIfNeeded(uint32_t width, uint32_t height) = 0;
  // Frames the stream's mailbox replaced before encoding; 0 without one.
  virtual uint64_t MailboxDroppedFrames() const = 0;
  // Brings the tracking in line with the stream's connection, then calls
  // send with the stream when a headset is connected. The stream lock is
  // held throughout, so the stream cannot be stopped under send.
  virtual void UseConnectedStream(const std::function<void(FrameSink&)>& send) = 0;
  virtual void AdvanceSessionStateAfterFrameSubmission() = 0;

  virtual bool OwnsSwapchain(const Swapchain* swapchain) const = 0;
  virtual bool OwnsSpace(const Space* space) const = 0;
  // Size of the first swapchain created, if any is alive.
  virtual std::optional<XrExtent2Di> FirstSwapchainExtent() const = 0;
  virtual size_t SwapchainCount() const = 0;
  virtual XrResult CheckViewConfigurationType(XrViewConfigurationType type) const = 0;
  virtual bool IsExtensionEnabled(const char* name) const = 0;
  // The steady-clock ns an XrTime of this session stands for.
  virtual int64_t SteadyNsOf(XrTime time) const = 0;
};

}  // namespace tavrel
