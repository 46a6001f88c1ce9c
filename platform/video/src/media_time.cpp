/*
 * Converts a media time to nanoseconds, giving 0 for an invalid time.
 */
#include "qv/video/media_time.h"

#include <limits>

namespace qv::video {

std::int64_t MediaTimeToNanoseconds(const MediaTime& time) {
  if (!time.IsValid()) return 0;
  if (time.timescale == 1'000'000'000) return time.value;
  // The 128-bit product cannot overflow; e.g. value 3 at timescale 30 gives 100,000,000, and
  // results beyond int64 are clamped.
  const __int128 ns = static_cast<__int128>(time.value) * 1'000'000'000 / time.timescale;
  if (ns > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (ns < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ns);
}

}  // namespace qv::video
