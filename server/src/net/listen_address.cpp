/*
 * Reads KEST_LISTEN_ADDRESS, trims it and parses it as IPv4 or IPv6. Unset or blank values fall
 * back to the IPv4 wildcard silently. Unparsable values fall back too, but only after a complaint.
 */
#include "net/listen_address.h"

#include <fmt/format.h>

#include "diag/console.h"
#include "util/env.h"

namespace tavsrv::net {

IpAddress listen_address() {
  const auto text = util::env_text("KEST_LISTEN_ADDRESS");
  if (!text) return IpAddress::v4_any();
  const std::string trimmed(util::trim(*text));
  if (trimmed.empty()) return IpAddress::v4_any();
  if (auto ip = IpAddress::parse(trimmed)) return *ip;
  diag::complain(fmt::format("[Server] listen_address {} is not an IP address — listening on all interfaces", trimmed));
  return IpAddress::v4_any();
}

}  // namespace tavsrv::net
