// Cuts depth images into depth fragments and sends them to the client's depth port.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/result.h"
#include "net/socket_address.h"
#include "transport/datagram_sink.h"

namespace tavsrv::transport {

struct DepthSent {
  uint32_t depth_frame_index = 0;
  uint64_t bytes_sent = 0;
};

// Complete datagrams (48-byte header + slice) for one depth image, in order.
std::vector<std::vector<uint8_t>> fragment_depth(uint32_t frame_index, uint64_t source_frame_index, int64_t pts,
                                                 uint16_t width, uint16_t height, const uint8_t* bytes,
                                                 size_t length);

class DepthSender {
 public:
  // Binds 0.0.0.0 on an ephemeral port; sends to destination.
  static net::Result<std::unique_ptr<DepthSender>> create(const net::SocketAddress& destination);
  explicit DepthSender(std::unique_ptr<DatagramSink> sink) : sink_(std::move(sink)) {}

  // No pacing; ENOBUFS is retried like video and a fragment given up is skipped silently.
  net::Result<DepthSent> send_depth(uint64_t source_frame_index, int64_t pts, uint16_t width, uint16_t height,
                                    const uint8_t* bytes, size_t length);

 private:
  std::unique_ptr<DatagramSink> sink_;
  uint32_t frame_counter_ = 0;
};

}  // namespace tavsrv::transport
