/*
 * Measures how sharp the luma is in a window of plane 0 before encoding, and logs the result every
 * 30th frame submitted. MeasureLumaSharpness takes the mean absolute difference between each
 * sample and its right and lower neighbours, and also records the lowest and highest 10-bit codes.
 * pax_log_sharpness counts calls across the whole process and prints one line per sampled frame.
 */
#include "luma_sharpness.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qv/video/pixel_format.h"
#include "vt_encoder.h"

namespace tav::encoder {

bool MeasureLumaSharpness(const qv::video::PixelBuffer& buffer, LumaSharpness* out) {
  for (std::size_t plane = 0; plane < buffer.PlaneCount(); ++plane) {
    // With at least 4 samples each way, the window has at least 2 columns and 4 rows, so the
    // divisor below is never zero.
    if (buffer.PlaneWidth(plane) < 4 || buffer.PlaneHeight(plane) < 4) return false;
  }
  const int width = buffer.PlaneWidth(0);
  const int height = buffer.PlaneHeight(0);
  const int columns = std::min(width / 2, 512);
  const int rows = std::min(height, 512);
  // For example, a 1920×1080 plane gives a window of 512 columns from x0 = (960 − 512) / 2 = 224
  // and 512 rows from y0 = 284.
  const int x0 = (width / 2 - columns) / 2;
  const int y0 = (height - rows) / 2;

  // Differences are taken between 10-bit codes, not the bytes of their
  // 16-bit containers, so the figure means the same as for 8-bit input.
  auto code = [&](int x, int y) { return int(buffer.PlaneRow(0, y)[x] >> qv::video::kTenBitContainerShift); };
  std::uint64_t sum = 0;
  int lowest = 1 << 16;
  int highest = -1;
  for (int y = y0; y < y0 + rows; ++y) {
    for (int x = x0; x < x0 + columns; ++x) {
      const int c = code(x, y);
      lowest = std::min(lowest, c);
      highest = std::max(highest, c);
      // Only samples with both neighbours inside the window add differences, so (columns − 1) ×
      // (rows − 1) samples each add two of them, which explains the 2.0 below.
      if (x + 1 < x0 + columns && y + 1 < y0 + rows) {
        sum += std::uint64_t(std::abs(code(x + 1, y) - c)) + std::uint64_t(std::abs(code(x, y + 1) - c));
      }
    }
  }
  const double compared = double(columns - 1) * double(rows - 1);
  out->sharpness = double(sum) / (2.0 * compared);
  out->min = lowest;
  out->max = highest;
  out->columns = std::size_t(columns);
  out->rows = std::size_t(rows);
  return true;
}

}  // namespace tav::encoder

namespace {
// Frames seen by pax_log_sharpness in this process.
std::atomic<unsigned long long> g_sharpness_frames{0};
}  // namespace

extern "C" void pax_log_sharpness(void* pixel_buffer) {
  const unsigned long long frame = g_sharpness_frames.fetch_add(1, std::memory_order_relaxed);
  // The counter advances even for null buffers, and frame 0 is always one of the frames sampled.
  if (pixel_buffer == nullptr || frame % 30 != 0) return;
  tav::encoder::LumaSharpness s;
  if (!tav::encoder::MeasureLumaSharpness(*static_cast<const qv::video::PixelBuffer*>(pixel_buffer), &s)) return;
  std::fprintf(stderr,
               "[ServerBuild] kest-sharp: encode-input luma sharpness=%.3f min=%d max=%d (centre %zux%zu L eye, "
               "frame %llu)\n",
               s.sharpness, s.min, s.max, s.columns, s.rows, frame);
}
