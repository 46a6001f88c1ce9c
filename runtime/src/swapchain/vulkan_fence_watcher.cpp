/*
 * Runs one background thread that waits on watched fences in the order Watch queued them, in 100
 * ms slices, then runs each completion outside the lock. An item is popped only after its
 * completion returns. Shutdown sets stopping_, and the thread exits only once the queue is empty,
 * so every queued completion still runs.
 */
#include "swapchain/vulkan_fence_watcher.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace tavrel {
namespace {

constexpr uint64_t kSliceNs = 100'000'000;          // re-check the stop flag this often
constexpr uint64_t kDrainTimeoutNs = 5'000'000'000;  // per fence when stopping

}  // namespace

VulkanFenceWatcher::VulkanFenceWatcher(const VulkanDeviceFunctions& functions)
    : fns_(functions), thread_([this] { Run(); }) {}

VulkanFenceWatcher::~VulkanFenceWatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void VulkanFenceWatcher::Watch(VkFence fence, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(Item{fence, std::move(done)});
  }
  changed_.notify_all();
}

void VulkanFenceWatcher::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !items_.empty(); });
    // Empty here means stopping_ is set; with items left, the loop keeps draining them.
    if (items_.empty()) return;  // stopping with nothing left
    Item item = items_.front();
    lock.unlock();
    WaitFor(item);
    // Runs unlocked, so a completion may call Watch without deadlocking.
    item.done();
    lock.lock();
    items_.pop_front();
  }
}

void VulkanFenceWatcher::WaitFor(const Item& item) {
  uint64_t waited_while_stopping = 0;
  for (;;) {
    VkResult result = fns_.vkWaitForFences(fns_.device, 1, &item.fence, VK_TRUE, kSliceNs);
    if (result == VK_SUCCESS) return;
    if (result != VK_TIMEOUT) {
      spdlog::error("Tavrel: waiting for a Vulkan snapshot copy failed with {}", static_cast<int>(result));
      return;
    }
    std::lock_guard lock(mutex_);
    // The budget grows only in slices that time out after stopping_ is set: 5 s over 100 ms slices
    // gives this fence about 50 more waits before its completion runs anyway.
    if (stopping_ && (waited_while_stopping += kSliceNs) >= kDrainTimeoutNs) {
      spdlog::error("Tavrel: a Vulkan snapshot copy did not finish in time");
      return;
    }
  }
}

}  // namespace tavrel
