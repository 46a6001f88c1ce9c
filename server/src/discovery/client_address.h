// The process-wide address of the headset that announced itself last. It
// outlives a stream: audio and haptics keep going to the last client.
#pragma once

#include <optional>

#include "net/socket_address.h"

namespace tavsrv::discovery {

void publish_client_address(const net::IpAddress& ip);
std::optional<net::IpAddress> client_address();
// Forgets the address (used by tests that need "no client yet").
void clear_client_address();

}  // namespace tavsrv::discovery
