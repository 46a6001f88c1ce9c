#include "discovery/client_address.h"

#include <mutex>

namespace tavsrv::discovery {
namespace {

// One lock guards the address and its last-heard time, so that a packet
// noted for an old peer can never count for a new one.
struct Peer {
  std::mutex mutex;
  std::optional<net::IpAddress> address;
  std::optional<PeerClock::time_point> heard;
};

Peer& peer() {
  static Peer p;
  return p;
}

}  // namespace

void publish_client_address(const net::IpAddress& ip) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  p.address = ip;
  p.heard.reset();
}

std::optional<net::IpAddress> client_address() {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.address;
}

void clear_client_address() {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  p.address.reset();
  p.heard.reset();
}

bool is_client_address(const net::IpAddress& ip) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.address && *p.address == ip;
}

void note_client_heard(const net::IpAddress& ip, PeerClock::time_point when) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  if (p.address && *p.address == ip && (!p.heard || *p.heard < when)) p.heard = when;
}

std::optional<PeerClock::time_point> client_last_heard() {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.heard;
}

bool client_is_live(PeerClock::time_point now) {
  const auto heard = client_last_heard();
  return heard && now - *heard <= kPeerHold;
}

bool from_client_address(const net::SocketAddress& from, diag::DropReporter& drops) {
  if (is_client_address(from.ip())) return true;
  drops.drop(from, "not the stream's peer");
  return false;
}

}  // namespace tavsrv::discovery
