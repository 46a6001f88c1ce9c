// Holds submitted frames back until the application renders with the
// headset client's field of view. Evaluated anew for every frame; its
// counters and once-only log lines belong to one session.
#pragma once

#include <openxr_compat.h>

#include <cstdint>

namespace tavrel {

class StreamGate {
 public:
  // True when the frame may be streamed: the client's field of view is known
  // and the submitted one matches it.
  bool Evaluate(bool client_fov_known, bool match, const XrFovf& submitted_left);

  uint64_t SkippedFrames() const { return skipped_; }
  uint64_t MismatchCount() const { return mismatch_count_; }
  // How many mismatch warnings were written (1st, 271st, 541st ... hold).
  uint64_t MismatchWarnings() const { return mismatch_warnings_; }
  bool HoldLogged() const { return hold_logged_; }
  bool OpenLogged() const { return open_logged_; }

 private:
  uint64_t skipped_ = 0;
  uint64_t mismatch_count_ = 0;
  uint64_t mismatch_warnings_ = 0;
  bool hold_logged_ = false;
  bool open_logged_ = false;
};

}  // namespace tavrel
