// The end-of-run summary, for people and for scripts.
#pragma once

#include <optional>
#include <string>

#include "decode_report.h"
#include "headset_client.h"
#include "pose_error.h"
#include "stream_stats.h"

namespace headset_sim {

struct Summary {
  double duration_s = 0;
  ClientReport client;
  StreamStatsSnapshot stream;
  std::optional<DecodeReport> decode;  // when the video was decoded
  std::optional<PoseErrorReport> pose_at_display;  // when the video was decoded
};

std::string summary_text(const Summary& summary);
std::string summary_json(const Summary& summary);

}  // namespace headset_sim
