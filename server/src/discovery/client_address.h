// The stream's peer: the address of the headset whose ClientConnect was
// answered last, when anything from it was last taken (which keeps the
// stream its own) and when its tracking was last taken (which says whether
// the stream runs or is paused). Every receiver takes datagrams from this
// address only. It outlives a stream: audio and haptics keep going to the
// last client.
#pragma once

#include <chrono>
#include <optional>

#include "diag/drop_reporter.h"
#include "net/socket_address.h"

namespace tavsrv::discovery {

using PeerClock = std::chrono::steady_clock;

// While the peer was heard from within this time, no other address takes the stream.
inline constexpr PeerClock::duration kPeerHold = std::chrono::seconds(2);

// Makes ip the peer, answered at when: it holds the stream from that moment;
// its tracking has not been taken yet.
void publish_client_address(const net::IpAddress& ip, PeerClock::time_point when = PeerClock::now());
std::optional<net::IpAddress> client_address();
// Forgets the address (used by tests that need "no client yet").
void clear_client_address();

// True when ip is the peer's address (false while there is no peer).
bool is_client_address(const net::IpAddress& ip);
// Something from ip was taken (a re-announce, a keyframe request, hands);
// counts only while ip is the peer.
void note_client_contact(const net::IpAddress& ip, PeerClock::time_point when = PeerClock::now());
// A tracking packet from ip was taken: contact, and the stream's pulse.
void note_client_heard(const net::IpAddress& ip, PeerClock::time_point when = PeerClock::now());
// When tracking from the peer was last taken; none since it was published.
std::optional<PeerClock::time_point> client_last_heard();
// When anything from the peer was last taken, its answer included.
std::optional<PeerClock::time_point> client_last_contact();
// The peer was answered or sent something within the hold before now.
bool client_is_live(PeerClock::time_point now = PeerClock::now());

// True when from is the peer's address; otherwise the datagram is dropped and reported.
bool from_client_address(const net::SocketAddress& from, diag::DropReporter& drops);

}  // namespace tavsrv::discovery
