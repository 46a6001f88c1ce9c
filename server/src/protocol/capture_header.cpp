/*
 * Reads and writes the 20-byte capture header at fixed offsets through load_at and store_at: magic
 * at 0, kind at 4, capture_id at 8 and length at 16. Bytes 5 to 7 are written as zero and ignored
 * when parsing.
 */
#include "protocol/capture_header.h"

#include "protocol/byte_io.h"

namespace tavsrv::protocol {

std::variant<CaptureHeader, CaptureHeaderError> parse_capture_header(
    std::span<const uint8_t, kCaptureHeaderSize> bytes) {
  // The magic is checked first, so WrongMagic is reported even when the length is also bad.
  if (load_at<uint32_t>(bytes.data(), 0) != kCaptureMagic) return CaptureHeaderError::WrongMagic;
  CaptureHeader header;
  header.kind = bytes[4];
  header.capture_id = load_at<uint64_t>(bytes.data(), 8);
  header.length = load_at<uint32_t>(bytes.data(), 16);
  // length must be from 1 to kCaptureMaxPayload (8 MiB). Zero, or anything larger, is BadLength.
  if (header.length == 0 || header.length > kCaptureMaxPayload) return CaptureHeaderError::BadLength;
  return header;
}

std::array<uint8_t, kCaptureHeaderSize> encode_capture_header(const CaptureHeader& header) {
  // Value-initialised so the unused bytes 5 to 7 go out as zero.
  std::array<uint8_t, kCaptureHeaderSize> out{};
  store_at<uint32_t>(out.data(), 0, kCaptureMagic);
  out[4] = header.kind;
  store_at<uint64_t>(out.data(), 8, header.capture_id);
  store_at<uint32_t>(out.data(), 16, header.length);
  return out;
}

std::string_view capture_kind_name(uint8_t kind) {
  switch (kind) {
    case 0: return "eyeL";
    case 1: return "eyeR";
    case 2: return "depth";
    default: return "unknown";
  }
}

std::string_view capture_kind_extension(uint8_t kind) {
  switch (kind) {
    case 0:
    // Kinds 0 and 1 both map to jpg. This switch must stay in step with capture_kind_name.
    case 1: return "jpg";
    case 2: return "png";
    default: return "bin";
  }
}

}  // namespace tavsrv::protocol
