// A Vulkan driver made of plain functions that record what they were asked,
// handed to the runtime through a fake vkGetInstanceProcAddr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/vulkan_api.h"

namespace tavrel::testing {

struct FakeVulkan {
  // What the fake offers.
  std::vector<std::string> loader_extensions;
  std::vector<std::string> device_extensions;
  uint32_t physical_device_count = 1;
  uint32_t queue_family_count = 1;
  VkResult create_instance_result = VK_SUCCESS;
  VkResult create_device_result = VK_SUCCESS;
  // The image (0-based, counted over the test) whose creation or memory fails.
  int fail_create_image_at = -1;
  int fail_allocate_at = -1;

  // What it was asked.
  int create_instance_calls = 0;
  VkInstanceCreateFlags instance_flags = 0;
  std::vector<std::string> instance_extensions_asked;
  int create_device_calls = 0;
  std::vector<std::string> device_extensions_asked;
  int images_created = 0;
  int images_destroyed = 0;
  int memories_allocated = 0;
  int memories_freed = 0;
  std::vector<VkImageCreateInfo> image_infos;
};

// The one fake of the process; reset by each test.
FakeVulkan& Fake();
void ResetFake();

PFN_vkGetInstanceProcAddr FakeGetInstanceProcAddr();
VkInstance FakeInstance();
VkPhysicalDevice FakePhysicalDevice();
VkDevice FakeDevice();

}  // namespace tavrel::testing
