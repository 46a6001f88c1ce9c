/*
 * Returns monotonic clock time in seconds, suited to measuring intervals and not to telling the
 * wall-clock time.
 */
#include "qv/gpu/host_time.h"

#include <ctime>

namespace qv::gpu {

double HostTimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace qv::gpu
