/*
 * Converts between text, IpAddress and the sockaddr forms that system calls take. IpAddress keeps
 * a family plus 16 bytes, and IPv4 uses only the first 4 of them. SocketAddress writes the
 * family-specific sockaddr into sockaddr_storage with the port in network byte order, and reads it
 * back with the same family switch. from_sockaddr accepts only full-length IPv4 or IPv6 addresses,
 * and local_address_of relies on that to report the bound address.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tavsrv::net {

IpAddress IpAddress::v4_any() { return IpAddress{}; }

IpAddress IpAddress::v4_loopback() {
  IpAddress ip;
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  std::memcpy(ip.bytes_.data(), &loopback, 4);
  return ip;
}

// IPv4 is tried first, so "::1" fails there and then parses as IPv6. The family becomes AF_INET6
// only after the IPv4 attempt has failed.
std::optional<IpAddress> IpAddress::parse(const std::string& text) {
  IpAddress ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes_.data()) == 1) return ip;
  ip.family_ = AF_INET6;
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes_.data()) == 1) return ip;
  return std::nullopt;
}

// IPv4 addresses compare only their 4 meaningful bytes. The family check ensures both sides use
// the same length.
bool IpAddress::operator==(const IpAddress& other) const {
  const size_t n = family_ == AF_INET ? 4 : 16;
  return family_ == other.family_ && std::memcmp(bytes_.data(), other.bytes_.data(), n) == 0;
}

std::string IpAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  // Returns "?" when the bytes cannot be formatted.
  if (inet_ntop(family_, bytes_.data(), text, sizeof(text)) == nullptr) return "?";
  return text;
}

// Any family other than AF_INET6 is built as IPv4.
SocketAddress::SocketAddress(const IpAddress& ip, uint16_t port) {
  if (ip.family_ == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage_);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    std::memcpy(&a->sin6_addr, ip.bytes_.data(), 16);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage_);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    std::memcpy(&a->sin_addr, ip.bytes_.data(), 4);
  }
}

// A length shorter than the family's struct is rejected, and any other family yields nullopt.
std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  SocketAddress out;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&out.storage_, address, sizeof(sockaddr_in));
    return out;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&out.storage_, address, sizeof(sockaddr_in6));
    return out;
  }
  return std::nullopt;
}

IpAddress SocketAddress::ip() const {
  IpAddress ip;
  if (storage_.ss_family == AF_INET6) {
    ip.family_ = AF_INET6;
    std::memcpy(ip.bytes_.data(), &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, 16);
  } else {
    std::memcpy(ip.bytes_.data(), &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, 4);
  }
  return ip;
}

uint16_t SocketAddress::port() const {
  if (storage_.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

// A default-constructed address has family 0 and so reports the IPv4 size.
socklen_t SocketAddress::raw_length() const {
  return storage_.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::string SocketAddress::to_string() const {
  const std::string host = ip().to_string();
  const std::string port_text = std::to_string(port());
  // IPv6 hosts are bracketed so the port's colon cannot be mistaken for part of the address.
  return family() == AF_INET6 ? "[" + host + "]:" + port_text : host + ":" + port_text;
}

// EAFNOSUPPORT reports a bound family that is neither IPv4 nor IPv6.
Result<SocketAddress> local_address_of(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return last_error();
  auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&local), length);
  if (!address) return make_error(EAFNOSUPPORT);
  return *address;
}

}  // namespace tavsrv::net
