// When the snapshot copy of a released image is committed.
#pragma once

#include <optional>
#include <string>

namespace tavrel {

enum class SnapshotMode : char {
  AtRelease = 'r',     // at once, during xrReleaseSwapchainImage
  AtEndFrame = 'e',    // when xrEndFrame reads the layer
  AtNextAccess = 'a',  // at the next acquire or release of the swapchain
};

SnapshotMode ParseSnapshotMode(const std::optional<std::string>& text);
// KEST_SNAPSHOT_AT, read once.
SnapshotMode ProcessSnapshotMode();

}  // namespace tavrel
