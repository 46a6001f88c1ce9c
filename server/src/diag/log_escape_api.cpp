// The client-log escaping, for the runtime's own lines that carry file text.
#include <cstring>
#include <span>

#include "protocol/client_log_text.h"
#include "tav/tav_server.h"

extern "C" size_t tav_escape_log_text(const char* text, size_t length, char* out, size_t capacity) {
  if (text == nullptr || length == 0) return 0;
  try {
    // A value that is only line breaks still shows that it was there.
    const auto line = tavsrv::protocol::client_log_line(std::span(reinterpret_cast<const uint8_t*>(text), length));
    const std::string escaped = line.value_or("\xE2\x8F\x8E");
    if (out != nullptr) std::memcpy(out, escaped.data(), escaped.size() < capacity ? escaped.size() : capacity);
    return escaped.size();
  } catch (...) {
    return 0;
  }
}
