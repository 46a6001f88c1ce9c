// Turns a coded picture in Annex-B form (what libavcodec's encoders give)
// into the session's sample form: the parameter sets into the format
// description, every other NAL unit behind a 4-byte length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qv/video/format_description.h"
#include "qv/video/media_time.h"
#include "qv/video/sample_buffer.h"

namespace qv::video {

struct NalSpan {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  int Type() const { return (bytes[0] >> 1) & 0x3f; }
};

// The NAL units of a byte stream in which each follows a 00 00 01 or
// 00 00 00 01 start code; bytes before the first start code and empty units
// are skipped.
std::vector<NalSpan> AnnexBUnits(const std::uint8_t* data, std::size_t size);

// The VPS, SPS and PPS among the units, in stream order, as bare units.
std::vector<std::vector<std::uint8_t>> ParameterSetsIn(const std::vector<NalSpan>& units);

// Fills *sample with one picture's units. Parameter sets in the picture
// replace *format when they differ from it; the sample is sync when a slice
// is an IRAP picture. False when the picture has no unit but parameter sets.
bool AnnexBToSample(const std::uint8_t* data, std::size_t size, MediaTime pts, int width, int height,
                    std::shared_ptr<const FormatDescription>* format, SampleBuffer* sample);

}  // namespace qv::video
