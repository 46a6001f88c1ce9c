/*
 * Steady-clock time source and sleeper in nanoseconds; sleep_until_ns takes deadlines on the same
 * epoch that now_ns returns.
 */
#include "transport/pace_clock.h"

#include <chrono>
#include <thread>

namespace tavsrv::transport {

int64_t SteadyPaceClock::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyPaceClock::sleep_until_ns(int64_t deadline_ns) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns)));
}

}  // namespace tavsrv::transport
