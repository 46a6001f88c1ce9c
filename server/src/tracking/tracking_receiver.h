// The thread that receives tracking datagrams into a TrackingState.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/stoppable_thread.h"
#include "protocol/wire_constants.h"
#include "tracking/tracking_state.h"

namespace tavsrv::tracking {

class TrackingReceiver {
 public:
  TrackingReceiver() = default;
  TrackingReceiver(net::StoppableThread thread, std::shared_ptr<const std::atomic<uint64_t>> dropped)
      : thread_(std::move(thread)), dropped_(std::move(dropped)) {}
  ~TrackingReceiver() { stop(); }
  TrackingReceiver(TrackingReceiver&&) noexcept = default;
  TrackingReceiver& operator=(TrackingReceiver&&) noexcept = default;

  bool listening() const { return thread_.joinable(); }
  // Joins the thread (within one receive timeout); a receiver without a thread stops silently.
  void stop();
  // Datagrams refused: not from the stream's peer, or values out of range.
  uint64_t dropped() const { return dropped_ ? dropped_->load() : 0; }

 private:
  net::StoppableThread thread_;
  std::shared_ptr<const std::atomic<uint64_t>> dropped_;
};

TrackingReceiver spawn_receiver(std::shared_ptr<TrackingState> state, uint16_t port = protocol::kTrackingPort);

}  // namespace tavsrv::tracking
