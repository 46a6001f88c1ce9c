// Where the encoder's access units go: each is paired again with its
// frame's metadata and handed to the video sender. Runs on the encoder's
// output thread, the only user of the sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "ffi/gap_window.h"
#include "ffi/metadata_ring.h"
#include "transport/video_sender.h"

namespace tavsrv::ffi {

class EncoderSink {
 public:
  using Clock = std::chrono::steady_clock;
  EncoderSink(std::unique_ptr<transport::VideoSender> sender, std::shared_ptr<MetadataRing> ring,
              bool frame_assoc_diag, GapWindow::Output gap_output = {});

  void operator()(const uint8_t* bytes, size_t length, bool keyframe, uint64_t pts_ns, uint64_t token);

  uint64_t units_sent() const { return units_sent_; }

 private:
  void note_counters(bool keyframe);
  void log_association(uint64_t token, int64_t pts, const std::optional<RingEntry>& entry) const;
  void send(const uint8_t* bytes, size_t length, bool keyframe, int64_t pts, const RingEntry& entry);

  std::unique_ptr<transport::VideoSender> sender_;
  std::shared_ptr<MetadataRing> ring_;
  bool frame_assoc_diag_;
  GapWindow output_gaps_;
  uint64_t units_sent_ = 0;  // also paces the render-pose line
  std::optional<Clock::time_point> last_counters_line_;
};

}  // namespace tavsrv::ffi
