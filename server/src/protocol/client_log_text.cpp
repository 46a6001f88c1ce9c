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

// The code point of the well-formed sequence of n bytes at text[i].
char32_t code_point(std::string_view text, size_t i, int n) {
  const auto byte = [&](int k) { return static_cast<char32_t>(static_cast<uint8_t>(text[i + k])); };
  if (n == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> n);
  for (int k = 1; k < n; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

// Characters that steer a terminal or a log viewer rather than show: C0 and
// C1 controls, DEL, and the marks that reorder or break lines.
bool steers_display(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (c < 0x80) {
    out.append("\\x");
  } else {
    out.append("\\u");
    out.push_back(kHex[(c >> 12) & 0xF]);
    out.push_back(kHex[(c >> 8) & 0xF]);
  }
  out.push_back(kHex[(c >> 4) & 0xF]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

std::optional<std::string> client_log_line(std::span<const uint8_t> datagram) {
  std::string text = decode_lossy(datagram);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  std::string line;
  line.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    const int n = sequence_length(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), i);
    const char32_t c = code_point(text, i, n);
    if (c == '\n' || c == '\r')
      line.append(kReturnSymbol);
    else if (steers_display(c))
      append_escape(line, c);
    else
      line.append(text, i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
  }
  return line;
}

}  // namespace tavsrv::protocol
