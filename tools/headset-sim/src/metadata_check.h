// Checks the metadata every video unit carries: the pose belongs to the
// frame, frame indices and timestamps move forward, the pose and the eye
// tangents are usable numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access_unit_sink.h"

namespace headset_sim {

class MetadataCheck {
 public:
  // The problems found in this unit (empty when it is sound).
  std::vector<std::string> check(const VideoUnit& unit);

 private:
  std::optional<uint64_t> last_source_frame_index_;
  std::optional<int64_t> last_pts_;
};

}  // namespace headset_sim
