// The thread that receives tracking datagrams into a TrackingState.
#pragma once

#include <cstdint>
#include <memory>

#include "net/stoppable_thread.h"
#include "protocol/wire_constants.h"
#include "tracking/tracking_state.h"

namespace tavsrv::tracking {

class TrackingReceiver {
 public:
  TrackingReceiver() = default;
  explicit TrackingReceiver(net::StoppableThread thread) : thread_(std::move(thread)) {}
  ~TrackingReceiver() { stop(); }
  TrackingReceiver(TrackingReceiver&&) noexcept = default;
  TrackingReceiver& operator=(TrackingReceiver&&) noexcept = default;

  bool listening() const { return thread_.joinable(); }
  // Joins the thread (within one receive timeout); a receiver without a thread stops silently.
  void stop();

 private:
  net::StoppableThread thread_;
};

TrackingReceiver spawn_receiver(std::shared_ptr<TrackingState> state, uint16_t port = protocol::kTrackingPort);

}  // namespace tavsrv::tracking
