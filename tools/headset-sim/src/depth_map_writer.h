// Received depth maps as 16-bit binary PGM files, one per map, named after
// the video frame they belong to, so that a picture and its depth can be
// looked at side by side.
#pragma once

#include <string>

#include "access_unit_sink.h"

namespace headset_sim {

// "depth_<source_frame_index>.pgm" (zero-padded to 8 digits).
std::string depth_map_file_name(const DepthUnit& unit);
// False (and a message in error) when the unit's size and bytes disagree or
// the file cannot be written. The file appears complete or not at all.
bool write_depth_pgm(const std::string& dir, const DepthUnit& unit, std::string* error);

}  // namespace headset_sim
