// The append-only diagnostics log runtime.log in the logs folder.
#pragma once

#include <cstdint>
#include <string>

namespace kest {

// Appends "<ms since epoch> <tag> <text>"; nothing when the folder is unknown.
void DiagLog(const std::string& tag, const std::string& text);

// Wall-clock milliseconds since the Unix epoch.
int64_t WallClockMillis();

// runtime.log in the logs folder; empty when the folder is unknown.
std::string DiagLogPath();

}  // namespace kest
