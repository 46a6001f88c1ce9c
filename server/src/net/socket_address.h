// IPv4/IPv6 addresses and socket addresses in the form the sockets API wants.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "net/result.h"

namespace tavsrv::net {

class IpAddress {
 public:
  static IpAddress v4_any();
  static IpAddress v4_loopback();
  static std::optional<IpAddress> parse(const std::string& text);

  int family() const { return family_; }
  // Same family and same address bytes.
  bool operator==(const IpAddress& other) const;
  // Dotted IPv4 or the usual IPv6 form, no port.
  std::string to_string() const;

  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  friend class SocketAddress;
  int family_ = AF_INET;
  std::array<uint8_t, 16> bytes_{};
};

class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const IpAddress& ip, uint16_t port);
  static std::optional<SocketAddress> from_sockaddr(const sockaddr* address, socklen_t length);

  IpAddress ip() const;
  uint16_t port() const;
  int family() const { return storage_.ss_family; }
  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t raw_length() const;
  // "1.2.3.4:9944" or "[::1]:9944".
  std::string to_string() const;

 private:
  sockaddr_storage storage_{};
};

// The address a socket is bound to.
Result<SocketAddress> local_address_of(int fd);

}  // namespace tavsrv::net
