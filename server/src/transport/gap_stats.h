// Timing samples in milliseconds summarised once a second (diagnostics only).
#pragma once

#include <string>
#include <vector>

namespace tavsrv::transport {

class GapStats {
 public:
  GapStats() { samples_.reserve(128); }
  void add(double ms) { samples_.push_back(ms); }
  bool empty() const { return samples_.empty(); }
  // "avg={:.2}ms p95={:.2}ms max={:.2}ms gaps_gt50={} gaps_gt100={} n={}"; clears the samples.
  std::string summarise_and_clear();

 private:
  std::vector<double> samples_;
};

}  // namespace tavsrv::transport
