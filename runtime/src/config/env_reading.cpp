#include "config/env_reading.h"

#include <cerrno>
#include <cstdlib>

#include "quorvane/tunables.h"

namespace tavrel {

bool EnvStartsWith(const char* name, char c) {
  const char* value = qv::tunables::Text(name);
  return value != nullptr && value[0] == c;
}

// strtoll skips leading whitespace and accepts a sign. Overflow sets errno, and trailing
// characters leave end short of the terminator. For example, " -42" gives -42, while "12x", "" and
// "99999999999999999999" give nullopt.
std::optional<int64_t> ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<int64_t> EnvInteger(const char* name) {
  std::optional<std::string> text = qv::tunables::Copy(name);
  if (!text) return std::nullopt;
  return ParseInteger(*text);
}

}  // namespace tavrel
