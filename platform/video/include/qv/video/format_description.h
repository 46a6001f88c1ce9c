// Describes the coded stream of encoded samples: picture size and the HEVC
// parameter sets (VPS, SPS, PPS, in that order) that a decoder needs before
// the first slice. The sets are stored as bare NAL units, without start
// codes or length prefixes. Immutable once made; shared by the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qv/video/video_status.h"

namespace qv::video {

class FormatDescription {
 public:
  FormatDescription(int width, int height, std::vector<std::vector<std::uint8_t>> parameter_sets);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes of the big-endian length in front of every NAL unit of a sample.
  static constexpr int kNalUnitHeaderLength = 4;

  std::size_t HevcParameterSetCount() const { return parameter_sets_.size(); }
  // kParameterSetNotAvailable for an index past the end; out-pointers may be null.
  VideoStatus GetHevcParameterSetAtIndex(std::size_t index, const std::uint8_t** bytes,
                                         std::size_t* size) const;

 private:
  int width_;
  int height_;
  std::vector<std::vector<std::uint8_t>> parameter_sets_;
};

}  // namespace qv::video
