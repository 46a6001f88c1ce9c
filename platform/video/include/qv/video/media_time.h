// A rational time stamp: value / timescale seconds.
#pragma once

#include <cstdint>

namespace qv::video {

struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;  // 0 marks an invalid time
  bool IsValid() const { return timescale > 0; }

  static MediaTime Invalid() { return {}; }
  static MediaTime FromNanoseconds(std::int64_t ns) { return {ns, 1'000'000'000}; }
};

// Nanoseconds of a valid time, computed exactly in integers (saturating at
// the ends of the 64-bit range); 0 for an invalid time.
std::int64_t MediaTimeToNanoseconds(const MediaTime& time);

}  // namespace qv::video
