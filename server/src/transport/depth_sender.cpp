/*
 * Splits a depth image into header-prefixed fragments and sends them in order through a
 * DatagramSink. fragment_depth builds every datagram in memory first. send_depth gives each image
 * the next frame index, refuses oversized or null input, and stops at the first fragment whose
 * send fails outright.
 */
#include "transport/depth_sender.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/depth_fragment.h"

namespace tavsrv::transport {

std::vector<std::vector<uint8_t>> fragment_depth(uint32_t frame_index, uint64_t source_frame_index, int64_t pts,
                                                 uint16_t width, uint16_t height, const uint8_t* bytes,
                                                 size_t length) {
  std::vector<std::vector<uint8_t>> datagrams;
  // Oversized input, or a null pointer with a nonzero length, yields no datagrams.
  if (length > protocol::kMaxUnitBytes || (length > 0 && bytes == nullptr)) return datagrams;
  const size_t n = protocol::fragment_count(length);
  datagrams.reserve(n);
  protocol::DepthFragmentHeader header;
  header.depth_frame_index = frame_index;
  header.fragment_count = static_cast<uint16_t>(n);
  header.pts = pts;
  header.source_frame_index = source_frame_index;
  header.width = width;
  header.height = height;
  for (size_t i = 0; i < n; ++i) {
    const size_t offset = i * protocol::kFragmentPayload;
    // Each slice is a full payload except the last, which takes the remainder; min(length, offset)
    // keeps the subtraction from wrapping when the offset reaches the length.
    const size_t payload = std::min(protocol::kFragmentPayload, length - std::min(length, offset));
    header.fragment_index = static_cast<uint16_t>(i);
    header.payload_length = static_cast<uint16_t>(payload);
    // Only the final fragment is marked last.
    header.last = i + 1 == n ? 1 : 0;
    std::vector<uint8_t> datagram(protocol::kDepthHeaderSize + payload);
    // The header struct's first kDepthHeaderSize bytes are copied raw, so its memory layout is the
    // wire layout.
    std::memcpy(datagram.data(), &header, protocol::kDepthHeaderSize);
    if (payload > 0) std::memcpy(datagram.data() + protocol::kDepthHeaderSize, bytes + offset, payload);
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}

net::Result<std::unique_ptr<DepthSender>> DepthSender::create(const net::SocketAddress& destination) {
  auto socket = net::UdpSocket::bind_ephemeral();
  if (!socket) return socket.error();
  return std::make_unique<DepthSender>(std::make_unique<UdpDatagramSink>(std::move(*socket), destination));
}

net::Result<DepthSent> DepthSender::send_depth(uint64_t source_frame_index, int64_t pts, uint16_t width,
                                               uint16_t height, const uint8_t* bytes, size_t length) {
  // The index is taken before the size check, so a refused image still uses a number; the counter
  // wraps at 2^32.
  const uint32_t frame_index = frame_counter_++;
  // Images whose fragment count overflows 16 bits are refused, not sent corrupt.
  if (length > protocol::kMaxUnitBytes || (length > 0 && bytes == nullptr)) return net::make_error(EMSGSIZE);
  uint64_t bytes_sent = 0;
  for (const auto& datagram : fragment_depth(frame_index, source_frame_index, pts, width, height, bytes, length)) {
    const SendAttempt attempt = send_with_retries(*sink_, datagram);
    // Failed abandons the rest of the image; GivenUp is not checked, so sending moves on to the
    // next fragment.
    if (attempt.verdict == SendVerdict::Failed) return attempt.error;
    bytes_sent += datagram.size();
  }
  return DepthSent{frame_index, bytes_sent};
}

}  // namespace tavsrv::transport
