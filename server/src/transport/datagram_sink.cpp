/*
 * Sends one datagram through a sink, retrying ENOBUFS after a yield, and classifies the outcome as
 * Sent, GivenUp or Failed.
 */
#include "transport/datagram_sink.h"

#include <cerrno>
#include <thread>

namespace tavsrv::transport {

void DatagramSink::yield() { std::this_thread::yield(); }

std::error_code UdpDatagramSink::send(std::span<const uint8_t> datagram) {
  auto sent = socket_.send_to(datagram, destination_);
  return sent ? std::error_code{} : sent.error();
}

SendAttempt send_with_retries(DatagramSink& sink, std::span<const uint8_t> datagram) {
  std::error_code error = sink.send(datagram);
  // At most 65 attempts in all; any error other than ENOBUFS stops the retries at once.
  for (int retry = 0; error && error.value() == ENOBUFS && retry < kNoBufferRetries; ++retry) {
    sink.yield();
    error = sink.send(datagram);
  }
  if (!error) return {SendVerdict::Sent, {}};
  // Still ENOBUFS after every retry counts as GivenUp, which carries the error too.
  if (error.value() == ENOBUFS) return {SendVerdict::GivenUp, error};
  return {SendVerdict::Failed, error};
}

}  // namespace tavsrv::transport
