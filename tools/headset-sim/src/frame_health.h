// Which video frames a viewer sees whole. A unit that lost a fragment damages
// the picture until something heals it: the next complete IDR picture, or,
// with intra refresh, the end of the first refresh wave that began after the
// loss. Frames in between decode, but show the damage. Waves begin every
// refresh period frames from the last IDR picture, as the encoder starts them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace headset_sim {

struct FrameHealthReport {
  uint32_t refresh_period = 0;  // 0: only IDR pictures heal
  uint64_t frames = 0;          // units of the stream, from the first seen to the last
  uint64_t shown = 0;           // complete, on a complete reference chain
  uint64_t damaged = 0;         // complete, but after a loss not yet healed
  uint64_t lost = 0;            // incomplete or never seen
  uint64_t damaged_runs = 0;    // runs of frames not shown
  uint64_t healed_runs = 0;     // of those, the ones a shown frame ended
  double longest_damaged_ms = 0;
  uint64_t idrs_received = 0;       // complete IDR units
  uint64_t fragments_dropped = 0;   // by the loss model
  uint64_t keyframe_requests = 0;   // sent for lost units

  double shown_share() const { return frames == 0 ? 0.0 : double(shown) / double(frames); }
};

class FrameHealth {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FrameHealth(uint32_t refresh_period) : refresh_period_(refresh_period) {}

  // A fragment that arrived. Returns how many earlier units it shows to be
  // lost: those still incomplete when a later unit begins.
  uint32_t on_fragment(uint32_t frame_index, bool keyframe, Clock::time_point now);
  void on_complete(uint32_t frame_index);
  // The frames so far, judged in stream order.
  FrameHealthReport report() const;

 private:
  struct Unit {
    bool keyframe = false;
    bool complete = false;
    Clock::time_point first_fragment;
  };
  int64_t unwrap(uint32_t frame_index) const;
  // The first frame shown whole again after a loss at `unit`, by the wave.
  std::optional<int64_t> healed_by_refresh(int64_t unit, std::optional<int64_t> last_idr) const;

  uint32_t refresh_period_;
  bool started_ = false;
  int64_t first_ = 0;
  int64_t newest_ = 0;
  std::map<int64_t, Unit> units_;
};

std::string frame_health_text(const FrameHealthReport& report);
// The "health" member of the summary's video object.
std::string frame_health_json(const FrameHealthReport& report);

}  // namespace headset_sim
