// The runtime's side of the stream. A session owns one while it runs.
// SendFrame puts a submitted frame into a one-place mailbox (latest wins:
// a newer frame replaces one the encoder has not taken yet); the encode
// thread waits until the encoder holds no more than a few frames, then takes
// the newest frame, waits for its snapshot copies and hands it to the
// streaming service. So a frame waits behind at most that many others, and
// while the encoder is slower than the application the mailbox drops the
// frames in between instead of queueing them. Depth images go the same way through their own
// slot to a depth thread at a lower rate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/graphics_context.h"
#include "session/streaming_bridge.h"
#include "streaming/depth_readback.h"
#include "streaming/gap_diag.h"
#include "streaming/stream_service.h"
#include "streaming/stream_stats_reporter.h"

namespace tavrel {

class StreamingServer final : public StreamingBridge {
 public:
  using TrackingFactory = std::function<std::unique_ptr<TrackingSource>()>;
  // A depth image read back as a size x size map (see DepthReadbackU16).
  struct DepthMap {
    std::vector<uint8_t> bytes;
    double center = -1.0;
    int pixel_format = -1;
    kest::DepthReadbackDiag diag;
  };
  using DepthReader =
      std::function<bool(const GraphicsContext& context, const FrameImageSource& depth, uint32_t size, DepthMap* map)>;

  struct PendingFrame {
    FrameSource frame;
    int64_t pts = 0;
    uint32_t index = 0;
  };
  struct PendingDepth {
    FrameImageSource depth;
    uint64_t source_frame_index = 0;
    int64_t pts = 0;
  };

  // in_flight_limit: the encode thread hands a frame to the service only
  // while the encoder holds at most this many (KEST_ENCODER_INFLIGHT).
  StreamingServer(const GraphicsContext& context, std::unique_ptr<StreamService> service,
                  TrackingFactory make_tracking, DepthReader read_depth,
                  uint32_t in_flight_limit = ProcessEncoderInFlightLimit());
  ~StreamingServer() override;
  StreamingServer(const StreamingServer&) = delete;
  StreamingServer& operator=(const StreamingServer&) = delete;

  bool Start(uint32_t width, uint32_t height, uint32_t refresh_hz) override;
  void Stop() override;
  bool HasStreamHandle() const override { return service_->IsStarted(); }
  bool IsConnected() const override { return service_->IsConnected(); }
  uint32_t TargetRefreshHz() const override;
  std::string GetClientName() const override;
  std::string GetClientIp() const override;
  TrackingSource* GetTrackingReceiver() override { return tracking_.get(); }
  void SendFrame(FrameSource&& frame) override;
  uint64_t MailboxDroppedFrames() const override { return ReplacedCount(); }
  int64_t EncoderFramePeriodNs() const override;

  // Frames overwritten in the mailbox since Start.
  uint64_t ReplacedCount() const;
  // Frames the encode thread took from the mailbox since Start.
  uint64_t TakenCount() const;
  uint64_t DepthSent() const;
  uint64_t DepthFailed() const;
  // What the statistics file is made of; nullopt while no headset is connected.
  std::optional<StreamCounters> ReadCounters() const;

  // Bytes 0-107 of the frame's metadata, the pose flag and the jitter.
  static TavFrameMeta BuildFrameMeta(const StreamMetadata& metadata);
  // Whether the frame's tangents may steer the conversion's fovea.
  static bool TangentsUsable(const StreamMetadata& metadata);
  // KEST_DEPTH_EVERY and KEST_DEPTH_RES, clamped as the readers do.
  static uint32_t DepthIntervalFrom(std::optional<int64_t> value);
  static uint32_t DepthSizeFrom(std::optional<int64_t> value);
  // KEST_ENCODER_INFLIGHT: 0..8 frames, anything else the default of 1.
  static uint32_t EncoderInFlightLimitFrom(std::optional<int64_t> value);
  static uint32_t ProcessEncoderInFlightLimit();

 private:
  void StartStatistics();
  void StopStatistics();
  void EncodeWorkerLoop();
  bool WaitForEncoderRoom();
  void DepthWorkerLoop();
  void EncodeOne(PendingFrame& item);
  void SendDepthItem(PendingDepth& item);

  GraphicsContext context_;
  std::unique_ptr<StreamService> service_;
  TrackingFactory make_tracking_;
  DepthReader read_depth_;
  const uint32_t in_flight_limit_;

  std::thread depth_thread_;
  mutable std::mutex depth_mutex_;
  std::condition_variable depth_condition_;
  std::optional<PendingDepth> depth_slot_;
  bool depth_stop_ = false;
  uint64_t depth_sent_ = 0;
  uint64_t depth_failed_ = 0;

  std::unique_ptr<TrackingSource> tracking_;
  std::chrono::steady_clock::time_point start_time_{};
  // Written by SendFrame only; atomic for the statistics reader.
  std::atomic<uint64_t> submit_count_{0};
  // Runs from Start to Stop unless turned off; reads the members above.
  std::unique_ptr<StreamStatsReporter> stats_;

  std::thread encode_thread_;
  mutable std::mutex frame_mutex_;
  std::condition_variable frame_condition_;
  std::optional<PendingFrame> mailbox_;
  bool encode_stop_ = false;
  // Changed under frame_mutex_ with the mailbox; atomic for the statistics reader.
  std::atomic<uint64_t> replaced_count_{0};
  uint64_t taken_count_ = 0;
  uint64_t send_failures_ = 0;
  std::chrono::steady_clock::time_point last_replaced_log_{};

  GapDiag submit_gaps_{"mailbox-submit"};
  GapDiag consume_gaps_{"encode-worker-consume"};
};

// The production depth reader: the pooling read-back on the session's device.
bool ReadDepthOnGpu(const GraphicsContext& context, const FrameImageSource& depth, uint32_t size,
                    StreamingServer::DepthMap* map);

// Registers the factory that gives every session a StreamingServer over
// the tav_stream_* service, with its TrackingReceiver and the GPU depth
// read-back.
void RegisterStreamingServerFactory();

}  // namespace tavrel
