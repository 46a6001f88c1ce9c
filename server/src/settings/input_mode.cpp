/*
 * Holds the process-wide input mode and hands it to C callers as a signed 32-bit value.
 */
#include "settings/input_mode.h"

#include "tav/tav_server.h"

namespace tavsrv::settings {

std::atomic<uint32_t> INPUT_MODE{0};

}  // namespace tavsrv::settings

extern "C" int32_t tav_input_mode(void) {
  return static_cast<int32_t>(tavsrv::settings::INPUT_MODE.load(std::memory_order_relaxed));
}
