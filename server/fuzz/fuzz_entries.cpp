/*
 * Fuzz checks for the headset parsers. Each one cuts the raw input to what the matching receiver
 * would read and runs the parser. It then aborts through require when a property of the result
 * fails. The tracking checks go further, feeding parsed packets through TrackingState sampling and
 * pose extrapolation, and the hand check re-encodes and reparses. entry_for maps a target name to
 * its function so stored inputs can be replayed.
 */
#include "fuzz_entries.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

#include "protocol/capture_header.h"
#include "protocol/client_connect.h"
#include "protocol/client_log_text.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/sane_values.h"
#include "protocol/tracking_packet.h"
#include "tracking/prediction.h"
#include "tracking/tracking_state.h"

namespace tavsrv::fuzz {
namespace {

// A broken invariant must stop the fuzzer, also in builds without assert().
void require(bool condition) {
  // abort ends the run in every build, so the fuzzer records the input.
  if (!condition) std::abort();
}

// The receivers read at most this many bytes of a datagram.
std::span<const uint8_t> as_received(const uint8_t* data, size_t size, size_t limit) {
  // Input longer than the limit is truncated, never rejected.
  return {data, std::min(size, limit)};
}

// Well-formed UTF-8 with nothing that steers a terminal or log viewer: no
// C0 or C1 control, DEL, bidi mark or line separator.
bool valid_utf8_that_shows_as_written(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    // The lead byte gives the sequence length. Below 0x80 it is one byte, 0xC2..0xDF two,
    // 0xE0..0xEF three, and 0xF0 and up four. Continuation bytes and 0xC0 or 0xC1 give 0 and fail.
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For C3 A9, code starts as 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
    char32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects C0 controls, DEL and C1 controls, the Arabic letter mark, the left-to-right and
    // right-to-left marks, the line and paragraph separators, the embedding and override marks,
    // and the isolate marks.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
        (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
      return false;
    i += n;
  }
  return true;
}

// The packet as sampled 3 ms after a arrived, b arriving 10 ms after a.
protocol::TrackingPacket sampled_between(const protocol::TrackingPacket& a, const protocol::TrackingPacket& b) {
  tracking::TrackingState state;
  const auto t0 = tracking::Clock::time_point(std::chrono::seconds(100));
  state.set_latest_at(a, t0);
  state.set_latest_at(b, t0 + std::chrono::milliseconds(10));
  // Sampling at 3 ms falls between the two arrivals, so the state has to interpolate. A missing
  // value aborts.
  const auto sampled = state.sampled_at(t0 + std::chrono::milliseconds(3));
  require(sampled.has_value());
  return *sampled;
}

tracking::Pose head_pose_of(const protocol::TrackingPacket& p) {
  tracking::Pose pose;
  // Copies the raw floats, so NaN and infinity pass through unchanged.
  std::memcpy(&pose.position, p.head_position, sizeof(float) * 3);
  std::memcpy(&pose.orientation, p.head_orientation, sizeof(float) * 4);
  return pose;
}

glm::vec3 vec3_of(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

bool finite(const tracking::Pose& pose) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(pose.position[i])) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(pose.orientation[i])) return false;
  return true;
}

}  // namespace

void connect(const uint8_t* data, size_t size) {
  const auto datagram = as_received(data, size, protocol::kClientConnectReadLimit);
  const bool valid = protocol::is_valid_client_connect(datagram);
  // Acceptance implies the minimum length; rejection is allowed at any length.
  require(!valid || datagram.size() >= protocol::kClientConnectMinSize);
}

void tracking(const uint8_t* data, size_t size) {
  const auto packet = protocol::parse_tracking_packet(as_received(data, size, protocol::kTrackingReceiveBuffer));
  // Parsing must succeed exactly when the received bytes reach a full packet, whatever they
  // contain.
  require(packet.has_value() == (std::min(size, protocol::kTrackingReceiveBuffer) >= protocol::kTrackingPacketSize));
  if (!packet) return;
  // Whatever the client sends goes through sampling and prediction.
  protocol::TrackingPacket earlier = *packet;
  // For a timestamp of 0 the complement is 2^64 - 1, so the pair spans the whole range in either
  // order.
  earlier.timestamp_ns = ~packet->timestamp_ns;  // the far side of the range, without overflow
  // The extrapolated result is discarded; this path only has to run through on unfiltered values.
  const auto sampled = sampled_between(earlier, *packet);
  (void)tracking::extrapolate(head_pose_of(sampled), vec3_of(packet->angular_velocity),
                              vec3_of(packet->linear_velocity), 0.2f, 0.2f, tracking::NeckModel{true, 0.075f, 0.08f});
}

void tracking_filter(const uint8_t* data, size_t size) {
  // Two packets from one input: what the history interpolates between.
  const auto first = protocol::parse_tracking_packet({data, std::min(size, protocol::kTrackingPacketSize)});
  if (!first || protocol::tracking_packet_fault(*first)) return;
  auto second = protocol::parse_tracking_packet(
      {data + protocol::kTrackingPacketSize, size - std::min(size, protocol::kTrackingPacketSize)});
  // A second packet that is missing or faulted falls back to the first, so sampling still sees two
  // packets.
  if (!second || protocol::tracking_packet_fault(*second)) second = first;
  // Whatever passes the filter reaches the runtime as finite numbers.
  const auto sampled = sampled_between(*first, *second);
  const tracking::Pose pose = head_pose_of(sampled);
  require(finite(pose));
  // Both settings of the neck model must keep the predicted pose finite.
  for (const bool neck : {false, true})
    require(finite(tracking::extrapolate(pose, vec3_of(sampled.angular_velocity), vec3_of(sampled.linear_velocity),
                                         0.2f, 0.2f, tracking::NeckModel{neck, 0.5f, 0.5f})
                       .pose));
}

void hand_packet(const uint8_t* data, size_t size) {
  const auto datagram = as_received(data, size, protocol::kHandReceiveBuffer);
  const auto packet = protocol::parse_hand_packet(datagram);
  if (!packet) return;
  // Only packets without a fault must carry finite joint positions.
  if (!protocol::hand_packet_fault(*packet))
    for (const auto& joint : packet->positions)
      require(std::isfinite(joint[0]) && std::isfinite(joint[1]) && std::isfinite(joint[2]));
  // Any packet the parser returns, faulted or not, needs the minimum length and a hand of 0 or 1.
  require(datagram.size() >= protocol::kHandPacketMinSize && packet->hand <= 1);
  const auto again = protocol::parse_hand_packet(protocol::encode_hand_packet(*packet));
  require(again.has_value() && again->hand == packet->hand && again->tracked == packet->tracked);
  // Compared as bytes, so NaN positions must survive the round trip with the same bits.
  require(std::memcmp(again->positions.data(), packet->positions.data(), sizeof(packet->positions)) == 0);
}

void idr_request(const uint8_t* data, size_t size) {
  const auto datagram = as_received(data, size, protocol::kIdrReadLimit);
  const bool request = protocol::is_idr_request(datagram);
  // A recognised request needs at least 8 bytes, byte 6 equal to 3, and the low bit of byte 7 set.
  require(!request || (datagram.size() >= 8 && datagram[6] == 3 && (datagram[7] & 1)));
}

void capture_header(const uint8_t* data, size_t size) {
  // Shorter input is skipped, and longer input is cut to the header size.
  if (size < protocol::kCaptureHeaderSize) return;
  const auto parsed = protocol::parse_capture_header(std::span<const uint8_t, protocol::kCaptureHeaderSize>(data, protocol::kCaptureHeaderSize));
  // The parse result is a variant, and only a CaptureHeader has its fields checked.
  if (const auto* header = std::get_if<protocol::CaptureHeader>(&parsed)) {
    require(header->length >= 1 && header->length <= protocol::kCaptureMaxPayload);
    require(!protocol::capture_kind_name(header->kind).empty() && !protocol::capture_kind_extension(header->kind).empty());
  }
}

void client_log(const uint8_t* data, size_t size) {
  const auto line = protocol::client_log_line(as_received(data, size, protocol::kClientLogReadLimit));
  // A line is optional. When present, it must be non-empty and free of characters that change how
  // a log shows.
  if (line) require(!line->empty() && valid_utf8_that_shows_as_written(*line));
}

Entry entry_for(std::string_view target) {
  static constexpr std::array<std::pair<std::string_view, Entry>, 7> entries{{
      {"connect", connect},
      {"tracking", tracking},
      {"tracking_filter", tracking_filter},
      {"hand_packet", hand_packet},
      {"idr_request", idr_request},
      {"capture_header", capture_header},
      {"client_log", client_log},
  }};
  // A linear search over the seven names; an unknown name gives null.
  for (const auto& [name, entry] : entries)
    if (name == target) return entry;
  return nullptr;
}

}  // namespace tavsrv::fuzz
