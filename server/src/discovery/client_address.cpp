/*
 * Keeps the current peer's address and contact times in one process-wide struct behind a mutex.
 * publish replaces the peer and resets its tracking time. The note functions advance times only
 * for the current peer. Receivers filter datagrams with from_client_address, which reports every
 * mismatch.
 */
#include "discovery/client_address.h"

#include <mutex>

namespace tavsrv::discovery {
namespace {

// One lock guards the address and its times, so that a packet noted for an
// old peer can never count for a new one.
struct Peer {
  std::mutex mutex;
  std::optional<net::IpAddress> address;
  std::optional<PeerClock::time_point> contact;  // anything, the answer included
  std::optional<PeerClock::time_point> heard;    // tracking only
};

Peer& peer() {
  static Peer p;
  return p;
}

void advance(std::optional<PeerClock::time_point>& time, PeerClock::time_point when) {
  // Times only move forward, so an older packet noted late cannot pull contact back.
  if (!time || *time < when) time = when;
}

}  // namespace

void publish_client_address(const net::IpAddress& ip, PeerClock::time_point when) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  p.address = ip;
  p.contact = when;
  // Clearing heard means a new peer reads as not yet tracked, even when the address is unchanged.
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
  p.contact.reset();
  p.heard.reset();
}

bool is_client_address(const net::IpAddress& ip) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.address && *p.address == ip;
}

void note_client_contact(const net::IpAddress& ip, PeerClock::time_point when) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  if (p.address && *p.address == ip) advance(p.contact, when);
}

void note_client_heard(const net::IpAddress& ip, PeerClock::time_point when) {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  if (!p.address || *p.address != ip) return;
  advance(p.contact, when);
  advance(p.heard, when);
}

std::optional<PeerClock::time_point> client_last_heard() {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.heard;
}

std::optional<PeerClock::time_point> client_last_contact() {
  Peer& p = peer();
  std::lock_guard lock(p.mutex);
  return p.contact;
}

bool client_is_live(PeerClock::time_point now) {
  const auto contact = client_last_contact();
  // Contact exactly kPeerHold old still counts as live; with no peer or no contact the result is
  // false.
  return contact && now - *contact <= kPeerHold;
}

bool from_client_address(const net::SocketAddress& from, diag::DropReporter& drops) {
  // Datagrams that arrive while no peer is published are all dropped and reported.
  if (is_client_address(from.ip())) return true;
  drops.drop(from, "not the stream's peer");
  return false;
}

}  // namespace tavsrv::discovery
