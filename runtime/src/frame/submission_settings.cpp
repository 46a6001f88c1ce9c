/*
 * Builds the submission tunables from a name lookup, keeping the defaults for values that are
 * unset or unrecognised.
 */
#include "frame/submission_settings.h"

#include <cstdlib>

#include "config/env_reading.h"
#include "quorvane/tunables.h"

namespace tavrel {

SubmissionSettings ParseSubmissionSettings(const EnvLookup& lookup) {
  SubmissionSettings settings;
  auto first_char = [&](const char* name) -> char {
    std::optional<std::string> text = lookup(name);
    return (text && !text->empty()) ? (*text)[0] : '\0';
  };
  // Only a leading '0' turns the gate off; an unset or empty value keeps it on.
  settings.fov_gate_submitted = first_char("KEST_FOVGATE_SUBMITTED") != '0';
  if (std::optional<std::string> overfill = lookup("KEST_DYN_OVERFILL_MS")) {
    char* end = nullptr;
    double value = std::strtod(overfill->c_str(), &end);
    // At least one character must parse and the value must be positive: "0" and "abc" both give
    // false.
    settings.dynamic_overfill = end != overfill->c_str() && value > 0.0;
  }
  if (std::optional<std::string> pose = lookup("KEST_ASSOC_POSE")) {
    // The exact text "first" sets use_begin_snapshot, and its leading 'f' also selects Fifo
    // lookup. Once the variable is set, layer_pose is true only for a leading 'l'.
    settings.use_begin_snapshot = *pose == "first";
    char c = pose->empty() ? '\0' : (*pose)[0];
    if (c == 'd') settings.lookup = AssociationLookup::DisplayTime;
    if (c == 'f') settings.lookup = AssociationLookup::Fifo;
    settings.layer_pose = c == 'l';
  }
  if (std::optional<std::string> lag = lookup("KEST_ASSOC_LAG")) {
    std::optional<int64_t> value = ParseInteger(*lag);
    // Values outside 0..7 or unparsable are ignored, and the default lag stays.
    if (value && *value >= 0 && *value <= 7) settings.association_lag = *value;
  }
  settings.stream_depth = first_char("KEST_STREAM_DEPTH") == '1';
  // Only a leading '1' enables depth, and only a leading 'f' keeps the first locate.
  settings.keep_first_locate = first_char("KEST_ASSOC_LOCATE") == 'f';
  return settings;
}

const SubmissionSettings& ProcessSubmissionSettings() {
  // The settings are parsed once, on the first call.
  static const SubmissionSettings settings =
      ParseSubmissionSettings(qv::tunables::Copy);
  return settings;
}

}  // namespace tavrel
