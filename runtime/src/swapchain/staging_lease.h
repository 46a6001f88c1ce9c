// Reservation of one staging slot while a snapshot in it may still be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavrel {

struct SwapchainStagingSlotState {
  std::atomic<uint8_t> leased{0};
};

using StagingLease = std::shared_ptr<SwapchainStagingSlotState>;

// Marks the slot leased; when the last copy of the returned lease goes away,
// on whichever thread, the slot is free again. Empty for a null state.
StagingLease MakeStagingLease(const std::shared_ptr<SwapchainStagingSlotState>& state);

}  // namespace tavrel
