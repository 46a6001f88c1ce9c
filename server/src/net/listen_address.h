// The local address the receiving sockets bind to: KEST_LISTEN_ADDRESS (the
// config key listen_address), for users who stream over one network only.
// Unset or empty: every IPv4 interface.
#pragma once

#include "net/socket_address.h"

namespace tavsrv::net {

// A value that is no IP address is reported on standard error and all
// interfaces are used.
IpAddress listen_address();

}  // namespace tavsrv::net
