# The Vulkan bindings and swapchains. Vulkan is headers only: every function
# is resolved at run time from the application's vkGetInstanceProcAddr.
target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/graphics/vulkan_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics/vulkan_create_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics/vulkan_session_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics/vulkan_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_image_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_memory_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_swapchain_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_snapshot_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_fence_watcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_snapshot_copier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/vulkan_swapchain.cpp
)
target_compile_definitions(quorvane_runtime_core PRIVATE VK_NO_PROTOTYPES)
