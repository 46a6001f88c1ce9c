// Appending to the diagnostics logs (runtime.log, server.log) without letting
// them grow without bound.
//
// Several processes and threads append to the same files, one whole line per
// write. When a file would grow past the cap, it is renamed to "<name>.1"
// (replacing an older one) and a fresh file is started, so the newest lines
// are always kept and the two files together stay below twice the cap.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::runtime_platform {

// The cap in bytes: KEST_LOG_MAX_BYTES when it is an integer from 4096 to
// 1 GiB, else 8 MiB. Read once per process.
int64_t LogFileCapBytes();

// Appends text (one or more whole lines) to the file at path with a single
// write, rotating first when the file would pass the cap. Errors are ignored:
// diagnostics never change behaviour.
void AppendCappedLogText(const std::string& path, const std::string& text);

}  // namespace tavrel::runtime_platform
