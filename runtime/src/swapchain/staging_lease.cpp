#include "swapchain/staging_lease.h"

namespace tavrel {

StagingLease MakeStagingLease(const std::shared_ptr<SwapchainStagingSlotState>& state) {
  if (!state) return {};
  state->leased.store(1, std::memory_order_release);
  // The deleter keeps the state alive until it has cleared the flag.
  return StagingLease(state.get(), [keep = state](SwapchainStagingSlotState* slot) {
    slot->leased.store(0, std::memory_order_release);
  });
}

}  // namespace tavrel
