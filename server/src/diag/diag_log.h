// The server log: diagnostics printed to standard output and appended to server.log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavsrv::diag {

// Prints the text, then appends "<wall ms> <text>" to server.log in the logs
// folder. Failures to write the file are ignored.
void diag_log(std::string_view text);
// The server log's path, empty when the logs folder is unknown (HOME unset).
std::string server_log_path();
int64_t wall_clock_ms();

}  // namespace tavsrv::diag
