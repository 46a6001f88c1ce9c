// The settings of a compression session, as set through its property
// setters. Unset optionals leave the encoder's own default.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::video {

enum class HevcProfile { kMain10 };

// At most `bytes` of coded data in any window of `seconds`.
struct DataRateLimit {
  std::int64_t bytes = 0;
  double seconds = 0;
};

struct CompressionProperties {
  int width = 0;
  int height = 0;
  bool real_time = false;
  bool allow_frame_reordering = true;
  std::optional<HevcProfile> profile;
  // Frames the session may hold after EncodeFrame returns before it must
  // have delivered them; unset means no limit.
  std::optional<int> max_frame_delay_count;
  // Frames from one keyframe to the next at most; 0 means no limit.
  std::optional<int> max_key_frame_interval;
  // Periodic intra refresh in place of scheduled keyframes: a column of
  // intra blocks sweeps the picture once every max_key_frame_interval
  // frames, so no picture but a forced one is an IDR. Forced keyframes stay
  // IDR pictures.
  bool intra_refresh = false;
  std::optional<std::int64_t> average_bit_rate;  // bits per second
  std::optional<double> expected_frame_rate;    // frames per second
  std::optional<DataRateLimit> data_rate_limit;
};

}  // namespace qv::video
