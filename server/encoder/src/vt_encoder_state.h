// What lies behind a VtEncoder handle.
#pragma once

#include <cstdint>
#include <memory>

#include "annexb_buffer.h"
#include "in_flight_count.h"
#include "qv/video/compression_session.h"
#include "qv/video/pixel_buffer_pool.h"
#include "vt_encoder.h"

struct VtEncoder {
  std::unique_ptr<qv::video::CompressionSession> session;
  std::unique_ptr<qv::video::PixelBufferPool> pool;
  qv::video::PixelBufferPoolAuxAttributes aux_attributes;  // allocation threshold = pool max
  std::int32_t width = 0;
  std::int32_t height = 0;
  VtEncoderCallback callback = nullptr;
  void* user_data = nullptr;
  // Submitted frames whose output callback has not returned yet.
  tav::encoder::InFlightCount in_flight;
  // Output thread only: the parameter sets of the last keyframe, and the
  // unit being assembled.
  tav::encoder::AnnexBBuffer parameter_sets;
  tav::encoder::AnnexBBuffer access_unit;
};

namespace tav::encoder {

// The session's output callback (refcon: the VtEncoder).
void OutputCallback(void* refcon, std::uint64_t source_token, qv::video::VideoStatus status,
                    const qv::video::SampleBuffer* sample);

}  // namespace tav::encoder
