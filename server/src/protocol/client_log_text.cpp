#include "protocol/client_log_text.h"

namespace tavsrv::protocol {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kReturnSymbol = "\xE2\x8F\x8E";  // U+23CE

// Length of the well-formed UTF-8 sequence at bytes[i], or the length of the
// maximal ill-formed prefix (at least 1) negated.
int sequence_length(std::span<const uint8_t> bytes, size_t i) {
  const uint8_t lead = bytes[i];
  if (lead < 0x80) return 1;
  int need;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return -k;
    const uint8_t c = bytes[i + k];
    const uint8_t lo = k == 1 ? low : 0x80;
    const uint8_t hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return -k;
  }
  return need + 1;
}

std::string decode_lossy(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      text.append(kReplacement);
      i += static_cast<size_t>(-n);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> client_log_line(std::span<const uint8_t> datagram) {
  std::string text = decode_lossy(datagram);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  std::string line;
  line.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n' || c == '\r')
      line.append(kReturnSymbol);
    else
      line.push_back(c);
  }
  return line;
}

}  // namespace tavsrv::protocol
