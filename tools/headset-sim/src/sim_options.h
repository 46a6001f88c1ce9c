// headset-sim's command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode_options.h"
#include "loss_model.h"
#include "motion_script.h"

namespace headset_sim {

struct CaptureUpload {
  uint8_t kind = 0;  // 0 left eye, 1 right eye, 2 depth
  std::string path;
};

struct SimOptions {
  std::string server = "127.0.0.1";
  std::string local_address;  // empty: any; else every socket is bound to it
  double duration_s = 10.0;
  double tracking_hz = 90.0;
  MotionScript motion;
  std::array<float, 4> left_fov{1.0f, 1.0f, 1.0f, 1.0f};  // tangents l, r, t, b
  std::array<float, 4> right_fov{1.0f, 1.0f, 1.0f, 1.0f};
  float ipd_m = 0.063f;
  double idr_every_s = 0;  // 0: never
  double hands_hz = 0;     // 0: no hand packets
  // No tracking from tracking_gap_start_s for tracking_gap_s seconds (0: none),
  // as a headset that drops off the network and comes back.
  double tracking_gap_start_s = 0;
  double tracking_gap_s = 0;
  bool controllers = false;  // both controllers connected and following the head
  std::vector<std::string> log_lines;
  std::vector<CaptureUpload> captures;
  std::string summary_json;
  DecodeOptions video;
  LossOptions loss;
  // From a picture leaving the decoder to its being on the panel.
  double display_delay_ms = 11.0;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Parses argv; an error message for a bad option or value.
struct ParseResult {
  std::optional<SimOptions> options;
  std::string error;
};
ParseResult parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace headset_sim
