// Header of one image upload on the capture connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace tavsrv::protocol {

inline constexpr uint32_t kCaptureMagic = 0x43786150;  // "PaxC"
inline constexpr size_t kCaptureHeaderSize = 20;
inline constexpr uint32_t kCaptureMaxPayload = 8u * 1024 * 1024;

struct CaptureHeader {
  uint8_t kind = 0;  // 0 left eye, 1 right eye, 2 depth, other unknown
  uint64_t capture_id = 0;
  uint32_t length = 0;
};

enum class CaptureHeaderError { WrongMagic, BadLength };

std::variant<CaptureHeader, CaptureHeaderError> parse_capture_header(
    std::span<const uint8_t, kCaptureHeaderSize> bytes);
std::array<uint8_t, kCaptureHeaderSize> encode_capture_header(const CaptureHeader& header);

// "eyeL"/"jpg", "eyeR"/"jpg", "depth"/"png", else "unknown"/"bin".
std::string_view capture_kind_name(uint8_t kind);
std::string_view capture_kind_extension(uint8_t kind);

}  // namespace tavsrv::protocol
