/*
 * Holds a picture size and owned HEVC parameter sets, handed out by index.
 */
#include "qv/video/format_description.h"

namespace qv::video {

FormatDescription::FormatDescription(int width, int height,
                                     std::vector<std::vector<std::uint8_t>> parameter_sets)
    : width_(width), height_(height), parameter_sets_(std::move(parameter_sets)) {}

VideoStatus FormatDescription::GetHevcParameterSetAtIndex(std::size_t index, const std::uint8_t** bytes,
                                                          std::size_t* size) const {
  // An out-of-range index leaves both outputs untouched; a null output is skipped, and *bytes
  // points into this description's own storage.
  if (index >= parameter_sets_.size()) return VideoStatus::kParameterSetNotAvailable;
  if (bytes != nullptr) *bytes = parameter_sets_[index].data();
  if (size != nullptr) *size = parameter_sets_[index].size();
  return VideoStatus::kOk;
}

}  // namespace qv::video
