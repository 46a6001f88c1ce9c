/*
 * Reads named tunables as text and parses them strictly: each parser succeeds only if the whole
 * text is consumed, so surrounding spaces fail and callers that allow them must trim first. Signs
 * are handled before std::from_chars because it rejects a leading '+', and it also rejects '-' for
 * unsigned types.
 */
#include "util/env.h"

#include <cctype>
#include <charconv>

#include "quorvane/tunables.h"

namespace tavsrv::util {

std::optional<std::string> env_text(const char* name) { return qv::tunables::Copy(name); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

namespace {

template <typename Real>
std::optional<Real> parse_real(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // This rejects a second sign such as "+-1" or "--1", which from_chars would otherwise read after
  // the first one was stripped. Input such as "inf" and "nan" is still accepted.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  Real value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<float> parse_float(std::string_view text) { return parse_real<float>(text); }
std::optional<double> parse_double(std::string_view text) { return parse_real<double>(text); }

std::optional<int64_t> parse_int_strict(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // Negative values allow a magnitude of up to 2^63. For "-9223372036854775808", 0 - 2^63 in
    // unsigned arithmetic wraps to the bit pattern of INT64_MIN.
    if (magnitude > uint64_t{INT64_MAX} + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > uint64_t{INT64_MAX}) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  // Only '+' is stripped, so "-1" reaches from_chars and fails there.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tavsrv::util
