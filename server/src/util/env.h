// Reading tunables from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavsrv::util {

std::optional<std::string> env_text(const char* name);
std::string_view trim(std::string_view text);
// The whole text is one float (optional sign, decimal or exponent form, inf, nan).
std::optional<float> parse_float(std::string_view text);
std::optional<double> parse_double(std::string_view text);
// Optional sign and decimal digits, nothing else.
std::optional<int64_t> parse_int_strict(std::string_view text);
// An unsigned decimal integer with an optional "+".
std::optional<uint64_t> parse_unsigned(std::string_view text);

}  // namespace tavsrv::util
