/*
 * Maps the KEST_SNAPSHOT_AT tunable to a snapshot mode by its first letter alone: 'e' gives end
 * frame, 'a' gives next access, and anything else, including unset or empty, gives at release. The
 * process value is parsed once and cached.
 */
#include "swapchain/snapshot_mode.h"

#include "quorvane/tunables.h"

namespace tavrel {

SnapshotMode ParseSnapshotMode(const std::optional<std::string>& text) {
  if (text && !text->empty()) {
    if ((*text)[0] == 'e') return SnapshotMode::AtEndFrame;
    if ((*text)[0] == 'a') return SnapshotMode::AtNextAccess;
  }
  return SnapshotMode::AtRelease;
}

SnapshotMode ProcessSnapshotMode() {
  static const SnapshotMode mode = ParseSnapshotMode(qv::tunables::Copy("KEST_SNAPSHOT_AT"));
  return mode;
}

}  // namespace tavrel
