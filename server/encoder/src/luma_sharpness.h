// The encode-input sharpness diagnostic: how much neighbouring luma codes
// differ in the centre of the left eye.
#pragma once

#include <cstddef>

#include "qv/video/pixel_buffer.h"

namespace tav::encoder {

struct LumaSharpness {
  double sharpness = 0;  // mean absolute difference to the right and lower neighbours
  int min = 0;           // smallest and largest 10-bit code in the window
  int max = 0;
  std::size_t columns = 0;  // window size
  std::size_t rows = 0;
};

// Over a window of min(width/2, 512) columns by min(height, 512) rows
// centred in the left half of plane 0. False when any plane is narrower or
// lower than 4 samples.
bool MeasureLumaSharpness(const qv::video::PixelBuffer& buffer, LumaSharpness* out);

}  // namespace tav::encoder
