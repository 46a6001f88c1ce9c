#include "discovery/client_address.h"

#include <mutex>

namespace tavsrv::discovery {
namespace {

std::mutex& address_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<net::IpAddress>& stored_address() {
  static std::optional<net::IpAddress> address;
  return address;
}

}  // namespace

void publish_client_address(const net::IpAddress& ip) {
  std::lock_guard lock(address_mutex());
  stored_address() = ip;
}

std::optional<net::IpAddress> client_address() {
  std::lock_guard lock(address_mutex());
  return stored_address();
}

void clear_client_address() {
  std::lock_guard lock(address_mutex());
  stored_address().reset();
}

}  // namespace tavsrv::discovery
