/*
 * Builds a sample in length-prefixed form: Reset starts a new one with its time, sync flag and
 * format, and each AppendNalUnit adds one unit.
 */
#include "qv/video/sample_buffer.h"

namespace qv::video {

void SampleBuffer::Reset(MediaTime pts, bool not_sync, std::shared_ptr<const FormatDescription> format) {
  data_.clear();
  pts_ = pts;
  not_sync_ = not_sync;
  format_ = std::move(format);
}

void SampleBuffer::AppendNalUnit(const std::uint8_t* bytes, std::size_t size) {
  // Example: size 300 writes the prefix bytes 00 00 01 2C, then the 300 body bytes.
  const std::uint32_t length = static_cast<std::uint32_t>(size);
  const std::uint8_t prefix[4] = {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                  std::uint8_t(length >> 8), std::uint8_t(length)};
  data_.insert(data_.end(), prefix, prefix + 4);
  data_.insert(data_.end(), bytes, bytes + size);
}

}  // namespace qv::video
