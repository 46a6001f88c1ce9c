// The process-wide input mode, written by the settings watcher.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavsrv::settings {

extern std::atomic<uint32_t> INPUT_MODE;

}  // namespace tavsrv::settings
