// Loss on the way in: drops a share of the incoming video fragments at
// random, the same ones for the same seed, as a lossy radio link would.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace headset_sim {

struct LossOptions {
  double percent = 0;         // --loss: share of video fragments dropped
  uint64_t seed = 1;          // --loss-seed
  bool idr_on_loss = false;   // --idr-on-loss: a keyframe request for every unit lost
  uint32_t refresh_period = 0;  // --refresh-period: frames of one intra refresh wave; 0: only IDRs heal
};

class LossModel {
 public:
  LossModel(double percent, uint64_t seed) : random_(seed), drop_(percent / 100.0), on_(percent > 0) {}

  // True: this fragment never arrived.
  bool drop() {
    if (!on_ || !drop_(random_)) return false;
    ++dropped_;
    return true;
  }
  uint64_t dropped() const { return dropped_; }

 private:
  std::mt19937_64 random_;
  std::bernoulli_distribution drop_;
  bool on_;
  uint64_t dropped_ = 0;
};

}  // namespace headset_sim
