// Turning one client-log datagram into one line of the server log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavsrv::protocol {

inline constexpr size_t kClientLogReadLimit = 8192;

// Decodes UTF-8 (invalid sequences become U+FFFD), drops trailing CR/LF and
// replaces every remaining CR and LF by U+23CE. Other characters that would
// steer a terminal or log viewer (C0/C1 controls, DEL, bidi and line
// separator marks) become visible escapes: "\x1b", "\u009b", "\u202e".
// Nothing left: no line.
std::optional<std::string> client_log_line(std::span<const uint8_t> datagram);

}  // namespace tavsrv::protocol
