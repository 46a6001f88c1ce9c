/*
 * Tracks video units by frame index as fragments arrive, counting the units that a later unit
 * shows to be lost. On request it replays the range from the first to the newest unit to decide
 * which frames a viewer would see whole. 32-bit indices are unwrapped into a 64-bit sequence
 * relative to the newest unit. Each unit keeps whether it is a keyframe, whether it completed and
 * when its first fragment came. report classifies each frame as shown, damaged or lost, where
 * damage lasts until a complete keyframe or the end of the next refresh wave.
 */
#include "frame_health.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace headset_sim {

int64_t FrameHealth::unwrap(uint32_t frame_index) const {
  if (!started_) return frame_index;
  // The wrapped difference to the newest unit is read as signed, so indices up to 2^31 ahead or
  // behind land near it: newest 4294967294 and index 1 differ by 3, giving 4294967297.
  return newest_ + static_cast<int32_t>(frame_index - static_cast<uint32_t>(newest_));
}

uint32_t FrameHealth::on_fragment(uint32_t frame_index, bool keyframe, Clock::time_point now) {
  const int64_t unit = unwrap(frame_index);
  uint32_t lost = 0;
  if (!started_) {
    started_ = true;
    first_ = newest_ = unit;
  } else if (unit < first_) {
    // Fragments older than the first unit seen are ignored, so the report range never grows
    // backwards.
    return 0;  // from before the stream as judged here began
  } else if (unit > newest_) {
    // Every unit from the previous newest up to, but not including, this one is judged exactly
    // once: with newest 10 complete and 11 and 12 unseen, a fragment of 13 returns 2.
    for (int64_t k = newest_; k < unit; ++k) {
      const auto it = units_.find(k);
      if (it == units_.end() || !it->second.complete) ++lost;
    }
    newest_ = unit;
  }
  auto [it, inserted] = units_.try_emplace(unit);
  // The first fragment's time is kept; later fragments of the unit do not move it.
  if (inserted) it->second.first_fragment = now;
  // One keyframe-flagged fragment marks the whole unit.
  it->second.keyframe = it->second.keyframe || keyframe;
  return lost;
}

void FrameHealth::on_complete(uint32_t frame_index) {
  if (!started_) return;
  const auto it = units_.find(unwrap(frame_index));
  if (it != units_.end()) it->second.complete = true;
}

std::optional<int64_t> FrameHealth::healed_by_refresh(int64_t unit, std::optional<int64_t> last_idr) const {
  if (refresh_period_ == 0 || !last_idr) return std::nullopt;
  const int64_t period = refresh_period_;
  // Finds the first wave starting strictly after the loss. With an IDR at 100 and period 30, a
  // loss at 115 gives wave start 130 and healing at 159. A loss at 130 itself waits for the wave
  // at 160 and heals at 189.
  const int64_t wave_start = *last_idr + ((unit - *last_idr) / period + 1) * period;
  return wave_start + period - 1;
}

FrameHealthReport FrameHealth::report() const {
  FrameHealthReport r;
  r.refresh_period = refresh_period_;
  if (!started_) return r;
  bool damaged = true;  // nothing to show before the first IDR picture
  std::optional<int64_t> heal_at;
  std::optional<int64_t> last_idr;
  bool in_run = false;
  std::optional<Clock::time_point> run_start;
  Clock::time_point last_time{};
  for (int64_t k = first_; k <= newest_; ++k) {
    const auto it = units_.find(k);
    const Unit* u = it == units_.end() ? nullptr : &it->second;
    const bool complete = u != nullptr && u->complete;
    if (u != nullptr && u->keyframe) last_idr = k;  // the encoder counts its waves from it, received or not
    bool shown = false;
    if (!complete) {
      ++r.lost;
      damaged = true;
      // Each new loss replaces the heal point, so a later loss postpones healing.
      heal_at = healed_by_refresh(k, last_idr);
    } else if (u->keyframe) {
      ++r.idrs_received;
      damaged = false;
      shown = true;
    } else {
      // Without a refresh period heal_at stays empty, and only the next complete keyframe ends the
      // damage.
      if (damaged && heal_at && k >= *heal_at) damaged = false;
      shown = !damaged;
      if (!shown) ++r.damaged;
    }
    ++r.frames;
    if (shown) ++r.shown;
    if (u != nullptr) last_time = std::max(last_time, u->first_fragment);
    if (!shown) {
      if (!in_run) {
        in_run = true;
        ++r.damaged_runs;
        run_start.reset();
      }
      // A run's timing starts at the first unit in it that was seen at all; units never seen carry
      // no time.
      if (!run_start && u != nullptr) run_start = u->first_fragment;
    } else if (in_run) {
      in_run = false;
      ++r.healed_runs;
      if (run_start) {
        // A healed run lasts from its first timed unit to the first fragment of the shown frame
        // that ended it.
        r.longest_damaged_ms = std::max(
            r.longest_damaged_ms, std::chrono::duration<double, std::milli>(u->first_fragment - *run_start).count());
      }
    }
  }
  // A run still open at the newest unit is measured to the latest first-fragment time seen.
  if (in_run && run_start) {
    r.longest_damaged_ms =
        std::max(r.longest_damaged_ms, std::chrono::duration<double, std::milli>(last_time - *run_start).count());
  }
  return r;
}

std::string frame_health_text(const FrameHealthReport& r) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "  frames shown: %.1f%% (%" PRIu64 " of %" PRIu64 "; %" PRIu64 " damaged, %" PRIu64
                " lost), longest damaged run %.0f ms, %" PRIu64 " of %" PRIu64 " damaged runs healed; %" PRIu64
                " IDRs received, %" PRIu64 " keyframe requests for losses, %" PRIu64
                " fragments dropped; refresh period %u\n",
                100.0 * r.shown_share(), r.shown, r.frames, r.damaged, r.lost, r.longest_damaged_ms, r.healed_runs,
                r.damaged_runs, r.idrs_received, r.keyframe_requests, r.fragments_dropped, r.refresh_period);
  return buffer;
}

std::string frame_health_json(const FrameHealthReport& r) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "\"health\": {\"frames\": %" PRIu64 ", \"shown\": %" PRIu64 ", \"shown_share\": %.4f, \"damaged\": %" PRIu64
                ", \"lost\": %" PRIu64 ", \"damaged_runs\": %" PRIu64 ", \"healed_runs\": %" PRIu64
                ", \"longest_damaged_ms\": %.1f, \"idrs_received\": %" PRIu64 ", \"keyframe_requests\": %" PRIu64
                ", \"fragments_dropped\": %" PRIu64 ", \"refresh_period\": %u}",
                r.frames, r.shown, r.shown_share(), r.damaged, r.lost, r.damaged_runs, r.healed_runs,
                r.longest_damaged_ms, r.idrs_received, r.keyframe_requests, r.fragments_dropped, r.refresh_period);
  return buffer;
}

}  // namespace headset_sim
