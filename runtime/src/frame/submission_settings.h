// The tunables of frame submission and view location, read once per process.
#pragma once

#include <cstdint>

#include "frame/pacing_settings.h"

namespace tavrel {

enum class AssociationLookup { None, DisplayTime, Fifo };

struct SubmissionSettings {
  bool fov_gate_submitted = true;  // KEST_FOVGATE_SUBMITTED
  bool dynamic_overfill = false;   // KEST_DYN_OVERFILL_MS > 0
  // KEST_ASSOC_POSE
  bool use_begin_snapshot = false;  // exactly "first"
  AssociationLookup lookup = AssociationLookup::None;
  bool layer_pose = false;  // starts with "l"
  int64_t association_lag = 0;  // KEST_ASSOC_LAG, 0..7
  bool stream_depth = false;    // KEST_STREAM_DEPTH starts with "1"
  bool keep_first_locate = false;  // KEST_ASSOC_LOCATE starts with "f"
  bool operator==(const SubmissionSettings&) const = default;
};

SubmissionSettings ParseSubmissionSettings(const EnvLookup& lookup);
const SubmissionSettings& ProcessSubmissionSettings();

}  // namespace tavrel
