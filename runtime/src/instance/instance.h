// The runtime's single OpenXR instance: enabled extensions, the system, the
// view configuration, the event queue and debug-utils object names.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "entry/instance_base.h"

namespace tavrel {

class SessionBase;

class Instance : public InstanceBase {
 public:
  static constexpr uint32_t EyeWidth = 2176;
  static constexpr uint32_t EyeHeight = 2048;
  static constexpr uint32_t MaxImageSize = 4096;

  struct DebugUtilsObjectKey {
    XrObjectType type;
    uint64_t handle;
    bool operator==(const DebugUtilsObjectKey&) const = default;
  };
  struct DebugUtilsObjectKeyHash {
    size_t operator()(const DebugUtilsObjectKey& key) const {
      return static_cast<size_t>(key.type) ^ static_cast<size_t>(key.handle << 1);
    }
  };

  Instance(XrVersion api_version, std::vector<std::string> enabled_extensions);
  ~Instance() override;

  XrInstance XrHandle() const;
  XrVersion ApiVersion() const override { return api_version_; }
  const std::vector<std::string>& EnabledExtensions() const { return enabled_extensions_; }
  bool IsExtensionEnabled(const char* name) const override;
  // Core from 1.1; XR_EXT_local_floor brings it to 1.0 instances.
  bool SupportsLocalFloor() const {
    return api_version_ >= XR_MAKE_VERSION(1, 1, 0) || IsExtensionEnabled("XR_EXT_local_floor");
  }

  // The system.
  XrResult GetSystem(const XrSystemGetInfo* info, XrSystemId* system_id);
  bool IsSystemIdValid(XrSystemId system_id) const { return system_fetched_ && system_id == 1; }
  XrResult GetSystemProperties(XrSystemId system_id, XrSystemProperties* properties) const;

  // The view configuration.
  bool IsViewConfigurationTypeSupported(XrViewConfigurationType type) const;
  // XR_SUCCESS for the configuration offered; XR_ERROR_VALIDATION_FAILURE for
  // a value that is no view configuration type of this instance's API and
  // extensions; XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED for any other.
  XrResult CheckViewConfigurationType(XrViewConfigurationType type) const;
  XrViewConfigurationType CurrentViewConfigurationType() const;
  XrResult EnumerateViewConfigurations(XrSystemId system_id, uint32_t capacity, uint32_t* count,
                                       XrViewConfigurationType* types) const;
  XrResult GetViewConfigurationProperties(XrSystemId system_id, XrViewConfigurationType type,
                                          XrViewConfigurationProperties* properties) const;
  XrResult EnumerateViewConfigurationViews(XrSystemId system_id, XrViewConfigurationType type, uint32_t capacity,
                                           uint32_t* count, XrViewConfigurationView* views) const;
  XrResult EnumerateEnvironmentBlendModes(XrSystemId system_id, XrViewConfigurationType type, uint32_t capacity,
                                          uint32_t* count, XrEnvironmentBlendMode* modes) const;
  static float RenderScale();
  static uint32_t RenderWidth();
  static uint32_t RenderHeight();

  // Events, oldest first.
  void PushEvent(const XrEventDataBuffer& event);
  XrResult PollEvent(XrEventDataBuffer* event);
  // Drops queued state-change events of the session; other events stay.
  void RemoveEventsForSession(XrSession session);

  // Graphics requirements calls seen (checked at session creation).
  void MarkMetalGraphicsRequirementsQueried() { metal_requirements_queried_ = true; }
  bool HasQueriedMetalGraphicsRequirements() const { return metal_requirements_queried_; }
  void MarkVulkanGraphicsRequirementsQueried() { vulkan_requirements_queried_ = true; }
  bool HasQueriedVulkanGraphicsRequirements() const { return vulkan_requirements_queried_; }

  // Debug-utils object names; an empty name erases.
  void SetDebugUtilsObjectName(XrObjectType type, uint64_t handle, const std::string& name);
  std::string GetDebugUtilsObjectName(XrObjectType type, uint64_t handle) const;

  // The live session or null; set and cleared by the session itself.
  SessionBase* session = nullptr;

 private:
  XrVersion api_version_;
  std::vector<std::string> enabled_extensions_;
  bool system_fetched_ = false;
  bool metal_requirements_queried_ = false;
  bool vulkan_requirements_queried_ = false;

  std::mutex event_mutex_;
  std::deque<XrEventDataBuffer> events_;

  mutable std::mutex name_mutex_;
  std::unordered_map<DebugUtilsObjectKey, std::string, DebugUtilsObjectKeyHash> object_names_;
};

}  // namespace tavrel
