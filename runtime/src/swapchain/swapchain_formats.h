// The swapchain formats offered, by graphics API.
#pragma once

#include <array>
#include <cstdint>

namespace tavrel {

// MTLPixelFormat values.
inline constexpr std::array<int64_t, 6> kMetalFormats = {80, 70, 81, 71, 252, 260};
// VkFormat values.
inline constexpr std::array<int64_t, 6> kVulkanFormats = {44, 37, 50, 43, 126, 130};

}  // namespace tavrel
