// Pixel formats of the video stand-in, named by their four-character codes.
#pragma once

#include <cstdint>

namespace qv::video {

constexpr std::uint32_t FourCharCode(char a, char b, char c, char d) {
  return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
         (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// 'x420': 10-bit 4:2:0, two planes (Y, then interleaved CbCr), video range,
// 16-bit containers with the code in the top ten bits.
inline constexpr std::uint32_t kPixelFormat420YpCbCr10BiPlanarVideoRange = FourCharCode('x', '4', '2', '0');

// Bits a 10-bit code is shifted up by in its 16-bit container.
inline constexpr int kTenBitContainerShift = 6;

}  // namespace qv::video
