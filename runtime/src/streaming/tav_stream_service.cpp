// The production stream service: a thin owner of one tav_stream handle.
#include <tav/tav_stream.h>

#include "streaming/stream_service.h"

namespace tavrel {
namespace {

// Owns one TavStream handle and forwards each override to the matching tav_stream_* call; a null
// handle means the service is not started.
class TavStreamService final : public StreamService {
 public:
  // Stops on destruction, so dropping the service ends its stream.
  ~TavStreamService() override { Stop(); }

  bool Start(uint32_t width, uint32_t height, uint32_t fps) override {
    // A second Start while a handle is held returns true and reopens nothing, so a new width,
    // height or fps takes effect only after Stop.
    if (handle_ != nullptr) return true;
    handle_ = tav_stream_start(width, height, fps);
    return handle_ != nullptr;
  }
  // handle_ takes whatever tav_stream_stop returns, and IsStarted reports that value.
  void Stop() override { handle_ = tav_stream_stop(handle_); }
  bool IsStarted() const override { return handle_ != nullptr; }
  int32_t SendFrame(void* left_texture, void* right_texture, uint32_t left_x, uint32_t right_x, int64_t pts,
                    uint32_t index, const TavFrameMeta& meta) override {
    return tav_stream_send_frame(handle_, left_texture, right_texture, left_x, right_x, pts, index, &meta);
  }
  int32_t SendLayeredFrame(void* left_texture, void* right_texture, uint32_t left_x, uint32_t right_x,
                           const TavConvLayer* layers, uint32_t layer_count, uint32_t eye_flags, int64_t pts,
                           uint32_t index, const TavFrameMeta& meta) override {
    return tav_stream_send_layered_frame(handle_, left_texture, right_texture, left_x, right_x, layers, layer_count,
                                         eye_flags, pts, index, &meta);
  }
  int32_t SendDepth(const uint8_t* data, size_t length, uint16_t width, uint16_t height, uint64_t source_frame_index,
                    int64_t pts) override {
    return tav_stream_send_depth(handle_, data, length, width, height, source_frame_index, pts);
  }
  // The handle is checked first, so the library is never asked about a null stream.
  bool IsConnected() const override { return handle_ != nullptr && tav_stream_is_connected(handle_); }
  // The client address and, below, the start failure text are read without the handle into zeroed
  // fixed buffers (64 and 512 bytes); a false return gives an empty string.
  std::string ClientIp() const override {
    char buffer[64] = {};
    if (!tav_stream_client_ip(buffer, sizeof(buffer))) return {};
    return std::string(buffer);
  }
  std::string StartFailure() const override {
    char buffer[512] = {};
    if (!tav_stream_start_failure(buffer, sizeof(buffer))) return {};
    return std::string(buffer);
  }
  uint32_t TargetRefreshHz() const override { return tav_stream_target_refresh_hz(handle_); }
  // The statistics call also takes no handle.
  bool ReadStats(TavStreamStats* stats) const override { return tav_stream_stats(stats); }
  bool WaitEncoderInFlightAtMost(uint32_t frames, std::chrono::milliseconds timeout) override {
    // The timeout is passed as a millisecond count narrowed to 32 bits.
    return tav_stream_wait_encoder(handle_, frames, static_cast<uint32_t>(timeout.count()));
  }
  int64_t EncoderFramePeriodNs() const override { return tav_stream_encoder_period_ns(handle_); }

 private:
  TavStream* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<StreamService> MakeTavStreamService() { return std::make_unique<TavStreamService>(); }

}  // namespace tavrel
