// Cuts encoded access units into video fragments and sends them to the
// client's video port, spreading large units over part of a frame interval.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "net/result.h"
#include "net/socket_address.h"
#include "protocol/frame_metadata.h"
#include "protocol/video_fragment.h"
#include "transport/datagram_sink.h"
#include "transport/gap_stats.h"
#include "transport/pace_clock.h"

namespace tavsrv::transport {

struct UnitSent {
  uint32_t wire_frame_index = 0;
  uint64_t bytes_sent = 0;
};

// Units of this many fragments or more are paced.
inline constexpr size_t kPaceMinFragments = 24;
// A fragment whose deadline is closer than this is sent at once.
inline constexpr int64_t kPaceMinSleepNs = 200'000;
inline constexpr int kVideoSendBuffer = 2 * 1024 * 1024;

// KEST_PACE_FRACTION: a number in [0, 1] (untrimmed), else 0.5.
double pace_fraction_from_env();
// truncate(fraction x (1e9 / fps)), 0 for fps 0.
int64_t pace_window_ns(uint32_t fps, double fraction);

class VideoSender {
 public:
  // Binds 0.0.0.0 on an ephemeral port and sends to destination.
  static net::Result<std::unique_ptr<VideoSender>> create(const net::SocketAddress& destination, uint32_t fps);
  // For tests and benchmarks: any sink and clock.
  VideoSender(std::unique_ptr<DatagramSink> sink, std::unique_ptr<PaceClock> clock, uint32_t fps,
              double pace_fraction);

  net::Result<UnitSent> send_access_unit(const uint8_t* bytes, size_t length, bool keyframe, int64_t pts,
                                         const protocol::FrameMetadata& metadata);

  int64_t pace_window() const { return pace_window_ns_; }
  uint32_t next_frame_index() const { return frame_counter_; }

 private:
  void note_unit_start(int64_t start_ns, uint32_t wire_index, int64_t pts, bool keyframe, size_t length, size_t n);
  void finish_unit(int64_t start_ns, uint32_t wire_index, int64_t pts, bool keyframe, size_t length, size_t n);

  std::unique_ptr<DatagramSink> sink_;
  std::unique_ptr<PaceClock> clock_;
  std::array<uint8_t, protocol::kVideoDatagramMax> packet_{};
  GapStats start_gaps_;
  GapStats send_durations_;
  int64_t last_summary_ns_ = 0;
  std::optional<int64_t> last_send_start_ns_;
  int64_t pace_window_ns_ = 0;
  uint32_t frame_counter_ = 0;
};

}  // namespace tavsrv::transport
