/*
 * Gets a Vulkan instance, physical device and logical device through the OpenXR runtime's
 * XR_KHR_vulkan_enable2 functions, then paints test pictures into swapchain images. Create must
 * succeed before any other call: it fills the handles that Binding hands to the session and sets
 * up eight command buffers, each paired with a fence. Each render takes the next buffer in turn,
 * records one render pass that clears the image, and submits it without waiting. Render passes are
 * cached by format and kind, and views and framebuffers by image and layer. The destructor waits
 * for the device and frees everything in reverse order.
 */
#include "vulkan_test_app.h"

#include <cstring>

namespace tavrel::testing {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Uses the usual two calls: the first gets the count and the second fills the vector. Only an
// exact name match counts.
bool HasLayer(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& l : layers) {
    if (std::strcmp(l.layerName, name) == 0) return true;
  }
  return false;
}

// user points at messages_. Severity bits grow with importance, so the comparison keeps warnings
// and errors. A null text is stored as an empty string. Returning VK_FALSE lets the Vulkan call
// that raised the message go on.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    static_cast<std::vector<std::string>*>(user)->push_back(data->pMessage ? data->pMessage : "");
  }
  return VK_FALSE;
}

}  // namespace

// Centred quarter with rounding down, e.g. 1000x600 gives {250, 150, 500, 300} and 7x5 gives {1,
// 1, 3, 2}.
SquareRect SquareFor(uint32_t width, uint32_t height) { return {width / 4, height / 4, width / 2, height / 2}; }

// Steps run in order: look up the three runtime functions, create the instance, create the
// messenger, get the device the runtime chose, pick the queue family, create the device, then the
// queue, pool, buffers and fences. On failure it returns false with *error set, and handles made
// so far stay in members for the destructor.
bool VulkanTestApp::Create(XrInstance instance, XrSystemId system, PFN_xrGetInstanceProcAddr get_proc,
                           std::string* error) {
  PFN_xrCreateVulkanInstanceKHR create_instance = nullptr;
  PFN_xrGetVulkanGraphicsDevice2KHR get_device = nullptr;
  PFN_xrCreateVulkanDeviceKHR create_device = nullptr;
  get_proc(instance, "xrCreateVulkanInstanceKHR", reinterpret_cast<PFN_xrVoidFunction*>(&create_instance));
  get_proc(instance, "xrGetVulkanGraphicsDevice2KHR", reinterpret_cast<PFN_xrVoidFunction*>(&get_device));
  get_proc(instance, "xrCreateVulkanDeviceKHR", reinterpret_cast<PFN_xrVoidFunction*>(&create_device));
  // The comma expression stores the message and then yields false.
  if (!create_instance || !get_device || !create_device) return *error = "functions missing", false;

  // One check decides both the layer and the debug-utils extension, so the messenger below has its
  // extension whenever it is requested.
  validation_ = HasLayer(kValidationLayer);
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  if (validation_) {
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "quorvane-vulkan-test";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo vk_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  vk_info.pApplicationInfo = &app;
  vk_info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  vk_info.ppEnabledLayerNames = layers.data();
  vk_info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  vk_info.ppEnabledExtensionNames = extensions.data();
  XrVulkanInstanceCreateInfoKHR info{XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR};
  info.systemId = system;
  info.pfnGetInstanceProcAddr = &vkGetInstanceProcAddr;
  info.vulkanCreateInfo = &vk_info;
  // Preset so the error text has a code even if the runtime leaves it unwritten.
  VkResult vk_result = VK_ERROR_UNKNOWN;
  // Both the XrResult and the Vulkan result must report success.
  if (create_instance(instance, &info, &instance_, &vk_result) != XR_SUCCESS || vk_result != VK_SUCCESS) {
    return *error = "xrCreateVulkanInstanceKHR failed: " + std::to_string(vk_result), false;
  }
  if (validation_) {
    // An extension function, so it is looked up through the new instance; if that lookup gives
    // null, messenger_ stays null and no messages are collected.
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = &OnValidationMessage;
    // The callback writes into this member for as long as the messenger lives; the destructor
    // removes the messenger before the instance.
    messenger.pUserData = &messages_;
    if (create_messenger) create_messenger(instance_, &messenger, nullptr, &messenger_);
  }

  XrVulkanGraphicsDeviceGetInfoKHR device_info{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
  device_info.systemId = system;
  device_info.vulkanInstance = instance_;
  if (get_device(instance, &device_info, &physical_device_) != XR_SUCCESS) return *error = "no device", false;

  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, families.data());
  // family_count serves as a "not found" sentinel: with 3 families and none of them graphics, it
  // stays 3 and Create fails.
  queue_family_ = family_count;
  for (uint32_t i = 0; i < family_count; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queue_family_ = i;
      break;
    }
  }
  if (queue_family_ == family_count) return *error = "no graphics queue", false;
  // Must stay alive until create_device returns, because queue_info only points at it.
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo vk_device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  vk_device_info.queueCreateInfoCount = 1;
  vk_device_info.pQueueCreateInfos = &queue_info;
  XrVulkanDeviceCreateInfoKHR create_info{XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR};
  create_info.systemId = system;
  create_info.pfnGetInstanceProcAddr = &vkGetInstanceProcAddr;
  create_info.vulkanPhysicalDevice = physical_device_;
  create_info.vulkanCreateInfo = &vk_device_info;
  if (create_device(instance, &create_info, &device_, &vk_result) != XR_SUCCESS || vk_result != VK_SUCCESS) {
    return *error = "xrCreateVulkanDeviceKHR failed: " + std::to_string(vk_result), false;
  }
  // Queue 0 of the family, the same queue Binding reports.
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets NextCommandBuffer reset each buffer on its own.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  vkCreateCommandPool(device_, &pool, nullptr, &pool_);
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = static_cast<uint32_t>(commands_.size());
  vkAllocateCommandBuffers(device_, &allocate, commands_.data());
  for (VkFence& fence : fences_) {
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created signalled, so the first wait on each slot in NextCommandBuffer returns at once.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    vkCreateFence(device_, &fence_info, nullptr, &fence);
  }
  return true;
}

// Waits for the device first, so no submitted work still uses the objects freed below.
// Framebuffers go before their views, the pool frees its command buffers, and the messenger goes
// before the instance. Null checks allow cleanup after a partial Create.
VulkanTestApp::~VulkanTestApp() {
  if (device_ != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device_);
    for (auto& [image, target] : targets_) {
      vkDestroyFramebuffer(device_, target.framebuffer, nullptr);
      vkDestroyImageView(device_, target.view, nullptr);
    }
    for (auto& [key, pass] : render_passes_) vkDestroyRenderPass(device_, pass, nullptr);
    for (VkFence fence : fences_) vkDestroyFence(device_, fence, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance_, messenger_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

XrGraphicsBindingVulkanKHR VulkanTestApp::Binding() const {
  XrGraphicsBindingVulkanKHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR};
  binding.instance = instance_;
  binding.physicalDevice = physical_device_;
  binding.device = device_;
  binding.queueFamilyIndex = queue_family_;
  // Matches the queue fetched in Create.
  binding.queueIndex = 0;
  return binding;
}

std::string VulkanTestApp::DeviceName() const {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physical_device_, &properties);
  return properties.deviceName;
}

// One pass per (format, depth) pair with a single attachment, cleared on load and stored. The
// initial and final layouts are the same, so the pass adds no layout transition and the image must
// already be in that layout.
VkRenderPass VulkanTestApp::RenderPassFor(VkFormat format, bool depth) {
  auto key = std::make_pair(format, depth);
  if (auto it = render_passes_.find(key); it != render_passes_.end()) return it->second;
  // As hello_xr: the image arrives and leaves in its attachment layout.
  const VkImageLayout layout =
      depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  // Stencil is cleared and kept only for depth images; colour passes ignore it.
  attachment.stencilLoadOp = depth ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = depth ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = layout;
  attachment.finalLayout = layout;
  VkAttachmentReference reference{0, layout};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  if (depth) {
    subpass.pDepthStencilAttachment = &reference;
  } else {
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
  }
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  vkCreateRenderPass(device_, &info, nullptr, &pass);
  // Cached passes are freed only in the destructor.
  render_passes_[key] = pass;
  return pass;
}

// Keyed only by (image, layer): format, size and depth are used just on the first call for a pair,
// and later calls get the cached framebuffer.
VkFramebuffer VulkanTestApp::FramebufferFor(VkImage image, VkFormat format, bool depth, uint32_t width,
                                            uint32_t height, uint32_t layer) {
  if (auto it = targets_.find({image, layer}); it != targets_.end()) return it->second.framebuffer;
  VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view_info.image = image;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = format;
  VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  if (depth) {
    aspects = VK_IMAGE_ASPECT_DEPTH_BIT;
    // Only this format gets the stencil aspect; other depth formats get a depth-only view.
    if (format == VK_FORMAT_D32_SFLOAT_S8_UINT) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  }
  // Mip 0 and one array slice starting at layer, viewed as a plain 2D image.
  view_info.subresourceRange = {aspects, 0, 1, layer, 1};
  Target target{};
  vkCreateImageView(device_, &view_info, nullptr, &target.view);
  VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fb.renderPass = RenderPassFor(format, depth);
  fb.attachmentCount = 1;
  fb.pAttachments = &target.view;
  fb.width = width;
  fb.height = height;
  fb.layers = 1;
  vkCreateFramebuffer(device_, &fb, nullptr, &target.framebuffer);
  targets_[{image, layer}] = target;
  return target.framebuffer;
}

// Round robin over the eight slots, e.g. the ninth call (counter 8) uses slot 0. Waiting on that
// slot's fence holds the caller until the slot's last submission is done, so at most eight are in
// flight. Submit must follow before the next call, because it derives its slot from the counter.
VkCommandBuffer VulkanTestApp::NextCommandBuffer() {
  uint32_t i = next_command_++ % commands_.size();
  vkWaitForFences(device_, 1, &fences_[i], VK_TRUE, UINT64_MAX);
  vkResetFences(device_, 1, &fences_[i]);
  vkResetCommandBuffer(commands_[i], 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands_[i], &begin);
  return commands_[i];
}

void VulkanTestApp::Submit(VkCommandBuffer commands) {
  vkEndCommandBuffer(commands);
  // Equals the slot chosen by the latest NextCommandBuffer.
  uint32_t i = (next_command_ - 1) % commands_.size();
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  // The fence signals when this work completes, which frees the slot for reuse.
  vkQueueSubmit(queue_, 1, &submit, fences_[i]);
}

void VulkanTestApp::RenderColour(VkImage image, VkFormat format, uint32_t width, uint32_t height, Rgba8 background,
                                 Rgba8 square, uint32_t layer) {
  VkCommandBuffer commands = NextCommandBuffer();
  VkClearValue clear{};
  // Maps bytes to 0..1, e.g. 255 becomes 1.0 and 128 becomes about 0.502.
  clear.color = {{background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, background.a / 255.0f}};
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = RenderPassFor(format, false);
  begin.framebuffer = FramebufferFor(image, format, false, width, height, layer);
  begin.renderArea = {{0, 0}, {width, height}};
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  // The pass's load clear paints the whole background.
  vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  VkClearAttachment attachment{};
  attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  attachment.colorAttachment = 0;
  attachment.clearValue.color = {{square.r / 255.0f, square.g / 255.0f, square.b / 255.0f, square.a / 255.0f}};
  SquareRect s = SquareFor(width, height);
  // Layer 0 here is relative to the view, which already selects the requested array slice.
  VkClearRect rect{{{static_cast<int32_t>(s.x), static_cast<int32_t>(s.y)}, {s.width, s.height}}, 0, 1};
  vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
  vkCmdEndRenderPass(commands);
  Submit(commands);
}

void VulkanTestApp::RenderDepth(VkImage image, VkFormat format, uint32_t width, uint32_t height, float depth) {
  VkCommandBuffer commands = NextCommandBuffer();
  VkClearValue clear{};
  // Besides the depth, a stencil value of 7 is set, which takes effect only where the view has a
  // stencil aspect.
  clear.depthStencil = {depth, 7};
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = RenderPassFor(format, true);
  // Depth images always use array slice 0.
  begin.framebuffer = FramebufferFor(image, format, true, width, height, 0);
  begin.renderArea = {{0, 0}, {width, height}};
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdEndRenderPass(commands);
  Submit(commands);
}

// Returns once every submitted render has finished, e.g. before the images are read back.
void VulkanTestApp::WaitIdle() { vkQueueWaitIdle(queue_); }

}  // namespace tavrel::testing
