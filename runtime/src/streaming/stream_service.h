// What the streaming bridge asks of the streaming service: one stream
// handle's life, frame and depth sends, and the client's presence. The
// production service forwards to the tav_stream_* functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tav/tav_stream.h>

#include "tav_conv.h"

namespace tavrel {

class StreamService {
 public:
  virtual ~StreamService() = default;
  // False when the service cannot start; the bridge then stays stopped.
  virtual bool Start(uint32_t width, uint32_t height, uint32_t fps) = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  virtual int32_t SendFrame(void* left_texture, void* right_texture, uint32_t left_x, uint32_t right_x, int64_t pts,
                            uint32_t index, const TavFrameMeta& meta) = 0;
  // SendFrame with layers drawn over the eyes first (tav_conv_rect_layers).
  // A service that draws none sends the eyes as they are.
  virtual int32_t SendLayeredFrame(void* left_texture, void* right_texture, uint32_t left_x, uint32_t right_x,
                                   const TavConvLayer* /*layers*/, uint32_t /*layer_count*/, uint32_t /*eye_flags*/,
                                   int64_t pts, uint32_t index, const TavFrameMeta& meta) {
    return SendFrame(left_texture, right_texture, left_x, right_x, pts, index, meta);
  }
  virtual int32_t SendDepth(const uint8_t* data, size_t length, uint16_t width, uint16_t height,
                            uint64_t source_frame_index, int64_t pts) = 0;
  virtual bool IsConnected() const = 0;
  // Empty when unknown.
  virtual std::string ClientIp() const = 0;
  // Why the last Start failed; empty when it did not, or when unknown.
  virtual std::string StartFailure() const { return {}; }
  virtual uint32_t TargetRefreshHz() const = 0;
  // The streaming counters of the process (tav_stream_stats); false when the
  // service keeps none.
  virtual bool ReadStats(TavStreamStats* /*stats*/) const { return false; }
  // Waits until the encoder holds at most `frames` frames (submitted, unit
  // not yet sent) or the timeout passes; true when it holds no more. Called
  // from the thread that sends frames.
  virtual bool WaitEncoderInFlightAtMost(uint32_t frames, std::chrono::milliseconds timeout) = 0;
  // The encoder's time per frame over its last second of work, ns; 0 when
  // not known. Any thread.
  virtual int64_t EncoderFramePeriodNs() const = 0;
};

// The service over tav_stream_*.
std::unique_ptr<StreamService> MakeTavStreamService();

}  // namespace tavrel
