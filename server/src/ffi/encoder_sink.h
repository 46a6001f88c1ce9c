// Where the encoder's access units go: each is paired again with its
// frame's metadata and handed to the video sender. Runs on the encoder's
// output thread, the only user of the sender. When the connection thread
// puts a sender for a new client into the video slot, the sink takes it and
// sends from that client's first keyframe on; the old client gets nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "discovery/connection_shared.h"
#include "ffi/gap_window.h"
#include "ffi/metadata_ring.h"
#include "transport/video_sender.h"

namespace tavsrv::ffi {

class EncoderSink {
 public:
  using Clock = std::chrono::steady_clock;
  using SenderSlot = discovery::Slot<transport::VideoSender>;
  EncoderSink(std::unique_ptr<transport::VideoSender> sender, std::shared_ptr<MetadataRing> ring,
              bool frame_assoc_diag, GapWindow::Output gap_output = {},
              std::shared_ptr<SenderSlot> newer_senders = nullptr);

  void operator()(const uint8_t* bytes, size_t length, bool keyframe, uint64_t pts_ns, uint64_t token);

  uint64_t units_sent() const { return units_sent_; }

 private:
  void note_counters(bool keyframe);
  void log_association(uint64_t token, int64_t pts, const std::optional<RingEntry>& entry) const;
  void send(const uint8_t* bytes, size_t length, bool keyframe, int64_t pts, const RingEntry& entry);
  void take_newer_sender();

  std::unique_ptr<transport::VideoSender> sender_;
  std::shared_ptr<SenderSlot> newer_senders_;
  bool awaiting_keyframe_ = false;  // a new client decodes from a keyframe on
  std::shared_ptr<MetadataRing> ring_;
  bool frame_assoc_diag_;
  GapWindow output_gaps_;
  uint64_t units_sent_ = 0;  // also paces the render-pose line
  std::optional<Clock::time_point> last_counters_line_;
};

}  // namespace tavsrv::ffi
