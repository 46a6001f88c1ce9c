// Reading and writing little-endian values at byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavsrv::protocol {

template <typename T>
T load_at(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

template <typename T>
void store_at(uint8_t* bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof(T));
}

}  // namespace tavsrv::protocol
