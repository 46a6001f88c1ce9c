/*
 * Decides for each frame whether it may be streamed. It logs the open and the first hold once each
 * per gate, and warns about field-of-view mismatches on every 270th mismatched frame.
 */
#include "frame/stream_gate.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "config/frame_diag_writer.h"

namespace tavrel {

bool StreamGate::Evaluate(bool client_fov_known, bool match, const XrFovf& submitted_left) {
  // The match value counts only when the client's field of view is known.
  if (client_fov_known && match) {
    if (!open_logged_) {
      open_logged_ = true;
      spdlog::info("[ServerBuild] kest-vr3-fovgate: stream gate: OPEN after {} skipped frames (submitted fov matches "
                   "client)",
                   skipped_);
    }
    // The open line is written once, even if the gate later holds frames again.
    return true;
  }
  // Every held frame counts here, whether the client's field of view is unknown or mismatched.
  ++skipped_;
  if (!hold_logged_) {
    hold_logged_ = true;
    spdlog::warn("[ServerBuild] kest-vr3-fovgate: stream gate: holding frames until client FOV ({} skipped)", skipped_);
  }
  if (client_fov_known) {
    ++mismatch_count_;
    // This fires on the 1st, 271st, 541st and later mismatches, so the warning does not repeat on
    // every frame.
    if (mismatch_count_ % 270 == 1) {
      ++mismatch_warnings_;
      PostLogLine(DiagLevel::Warn,
                  fmt::format("[ServerBuild] kest-vr5-fovsrc: stream gate holding — submitted fov "
                              "L=({:.3f},{:.3f},{:.3f},{:.3f}) != client streaming fov (held {} frames; stale "
                              "pipeline or UE cached fov)",
                              submitted_left.angleLeft, submitted_left.angleRight, submitted_left.angleUp,
                              submitted_left.angleDown, skipped_));
    }
  }
  return false;
}

}  // namespace tavrel
