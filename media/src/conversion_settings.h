// The conversion's process-wide tunables and timings.
//
// The settings watcher writes the fovea and gain while the send path reads
// them, so every field is atomic; readers take each value once per frame.
// Negative k, gain and gammaInv mean "not yet seeded" (see environment_seeding.h).
#pragma once

#include <array>
#include <atomic>

namespace qv::media {

struct ConversionSettings {
  std::atomic<float> k{-1.0f};
  std::atomic<float> fovea_aux{-1.0f};
  std::atomic<float> gain{-1.0f};
  std::atomic<float> gamma_inv{-1.0f};
  // Left eye left, right; right eye left, right.
  std::array<std::atomic<float>, 4> tan_h{1.0f, 1.0f, 1.0f, 1.0f};
  // Left eye top, bottom; right eye top, bottom.
  std::array<std::atomic<float>, 4> tan_v{1.0f, 1.0f, 1.0f, 1.0f};
  std::atomic<bool> tangents_logged{false};

  std::atomic<double> last_wall_ms{0.0};
  std::atomic<double> last_gpu_ms{0.0};
  std::atomic<double> last_queue_ms{0.0};
};

// The one instance; created on first use and never freed.
ConversionSettings& Settings();

}  // namespace qv::media
