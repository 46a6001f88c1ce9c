// Keyframe requests from the headset: a valid request sets the IDR flag that
// the send path swaps back to false.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/receiver.h"
#include "protocol/wire_constants.h"

namespace tavsrv::control {

struct Receiver {
  net::Receiver thread;
  std::shared_ptr<std::atomic<bool>> idr_flag = std::make_shared<std::atomic<bool>>(false);

  bool listening() const { return thread.listening(); }
  // True when a request arrived since the last call.
  bool take_idr_request() { return idr_flag->exchange(false); }
  void stop() { thread.stop(); }
};

Receiver spawn_receiver(uint16_t port = protocol::kControlPort);

}  // namespace tavsrv::control
