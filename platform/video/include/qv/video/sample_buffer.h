// One encoded frame as the compression session delivers it: the frame's NAL
// units (slices and any SEI), each behind a 4-byte big-endian length, its
// presentation time, whether it is a sync (random-access) sample, and the
// format description holding the parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qv/video/format_description.h"
#include "qv/video/media_time.h"

namespace qv::video {

class SampleBuffer {
 public:
  const std::uint8_t* DataPointer() const { return data_.data(); }
  std::size_t DataLength() const { return data_.size(); }
  MediaTime PresentationTimeStamp() const { return pts_; }
  // True for frames a decoder cannot start at (not a keyframe).
  bool NotSync() const { return not_sync_; }
  const std::shared_ptr<const FormatDescription>& GetFormatDescription() const { return format_; }

  // Filling, for the session that delivers the sample. Reset keeps the
  // data's capacity, so a reused sample stops allocating once it has grown.
  void Reset(MediaTime pts, bool not_sync, std::shared_ptr<const FormatDescription> format);
  void AppendNalUnit(const std::uint8_t* bytes, std::size_t size);

 private:
  std::vector<std::uint8_t> data_;
  MediaTime pts_;
  bool not_sync_ = true;
  std::shared_ptr<const FormatDescription> format_;
};

}  // namespace qv::video
