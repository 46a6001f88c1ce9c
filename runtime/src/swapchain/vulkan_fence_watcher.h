// A thread that waits for the fences of submitted snapshot copies, in
// submission order, and runs each copy's completion. It turns a Vulkan fence
// into the signalled value of the GPU stand-in's shared event that streaming
// waits on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "graphics/vulkan_dispatch.h"

namespace tavrel {

class VulkanFenceWatcher {
 public:
  explicit VulkanFenceWatcher(const VulkanDeviceFunctions& functions);
  // Waits for every fence still watched (a bounded time each) and runs its
  // completion, then stops the thread.
  ~VulkanFenceWatcher();
  VulkanFenceWatcher(const VulkanFenceWatcher&) = delete;
  VulkanFenceWatcher& operator=(const VulkanFenceWatcher&) = delete;

  // done runs on the watcher thread once the fence is signalled (or the
  // device is lost, so that nobody waits for ever).
  void Watch(VkFence fence, std::function<void()> done);

 private:
  struct Item {
    VkFence fence;
    std::function<void()> done;
  };
  void Run();
  void WaitFor(const Item& item);

  VulkanDeviceFunctions fns_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrel
