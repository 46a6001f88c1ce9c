// What decoding the received video found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream_stats.h"

namespace headset_sim {

struct DecodeReport {
  uint64_t units = 0;
  uint64_t decoded = 0;
  uint64_t keyframes_decoded = 0;
  uint64_t decode_errors = 0;
  uint64_t metadata_errors = 0;  // units with at least one problem
  uint64_t pngs_written = 0;
  uint64_t png_failures = 0;
  uint64_t queue_overflows = 0;  // units not decoded because the decoder fell far behind
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  int profile = -99;  // libavcodec's profile number once a picture was decoded
  Distribution decode_ms;
  // From the unit's last fragment arriving to its picture leaving the decoder.
  Distribution receipt_to_decoded_ms;
  // From sending the tracking sample a frame was rendered with to its
  // picture leaving the decoder: the motion-to-video latency a user sees.
  Distribution motion_to_decoded_ms;
  int decode_threads = 0;
  std::vector<std::string> problems;  // the first few, for the summary
};

}  // namespace headset_sim
