// A small Vulkan application for the tests: it creates its Vulkan instance
// and device through the runtime (XR_KHR_vulkan_enable2), renders a
// hello_xr-like picture (a cleared background and a solid square) into
// swapchain images with a render pass, and collects validation messages.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#define XR_USE_GRAPHICS_API_VULKAN
#include <vulkan/vulkan.h>
#include <openxr_compat.h>
#include <openxr/openxr_platform.h>

namespace tavrel::testing {

struct Rgba8 {
  uint8_t r, g, b, a;
  bool operator==(const Rgba8&) const = default;
};

// The rectangle the square covers: a quarter of the image, centred.
struct SquareRect {
  uint32_t x, y, width, height;
};
SquareRect SquareFor(uint32_t width, uint32_t height);

class VulkanTestApp {
 public:
  // Creates the Vulkan instance and device through the runtime's functions.
  // The Khronos validation layer is enabled when it is installed.
  bool Create(XrInstance instance, XrSystemId system, PFN_xrGetInstanceProcAddr get_proc, std::string* error);
  ~VulkanTestApp();

  XrGraphicsBindingVulkanKHR Binding() const;
  VkPhysicalDevice PhysicalDevice() const { return physical_device_; }
  std::string DeviceName() const;
  bool ValidationEnabled() const { return validation_; }
  // Errors and warnings the validation layer reported so far.
  const std::vector<std::string>& ValidationMessages() const { return messages_; }

  // Renders into a colour image in COLOR_ATTACHMENT_OPTIMAL: background, then
  // the square. Submitted to the binding's queue without waiting.
  // layer picks the array slice.
  void RenderColour(VkImage image, VkFormat format, uint32_t width, uint32_t height, Rgba8 background, Rgba8 square,
                    uint32_t layer = 0);
  // Clears a depth image in DEPTH_STENCIL_ATTACHMENT_OPTIMAL to depth.
  void RenderDepth(VkImage image, VkFormat format, uint32_t width, uint32_t height, float depth);
  void WaitIdle();

 private:
  VkRenderPass RenderPassFor(VkFormat format, bool depth);
  VkFramebuffer FramebufferFor(VkImage image, VkFormat format, bool depth, uint32_t width, uint32_t height,
                               uint32_t layer);
  VkCommandBuffer NextCommandBuffer();
  void Submit(VkCommandBuffer commands);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::array<VkCommandBuffer, 8> commands_{};
  std::array<VkFence, 8> fences_{};
  uint32_t next_command_ = 0;
  std::map<std::pair<VkFormat, bool>, VkRenderPass> render_passes_;
  struct Target {
    VkImageView view;
    VkFramebuffer framebuffer;
  };
  std::map<std::pair<VkImage, uint32_t>, Target> targets_;
  bool validation_ = false;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  std::vector<std::string> messages_;
};

}  // namespace tavrel::testing
