// A test's headset: one UDP socket on loopback that connects to the runtime's
// stream the way a client does and sends datagrams to its fixed ports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel::testing {

class LoopbackHeadset {
 public:
  LoopbackHeadset();
  ~LoopbackHeadset();
  LoopbackHeadset(const LoopbackHeadset&) = delete;
  LoopbackHeadset& operator=(const LoopbackHeadset&) = delete;

  // Sends ClientConnect until the server's announce comes back (about 5 s).
  bool Connect();
  void Send(uint16_t port, const void* data, size_t size);

 private:
  int fd_;
};

}  // namespace tavrel::testing
