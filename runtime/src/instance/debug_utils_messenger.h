// One debug-utils messenger of the instance.
#pragma once

#include <openxr_compat.h>

#include "entry/runtime_object.h"

namespace tavrel {

class Instance;

class DebugUtilsMessengerState : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::DebugUtilsMessengerState;

  DebugUtilsMessengerState(Instance* instance, const XrDebugUtilsMessengerCreateInfoEXT& info);
  ~DebugUtilsMessengerState() override;

  Instance* OwningInstance() const { return instance_; }
  // Both the severity and the type of the message intersect the messenger's.
  bool Wants(XrDebugUtilsMessageSeverityFlagsEXT severity, XrDebugUtilsMessageTypeFlagsEXT types) const;
  void Deliver(XrDebugUtilsMessageSeverityFlagsEXT severity, XrDebugUtilsMessageTypeFlagsEXT types,
               const XrDebugUtilsMessengerCallbackDataEXT* data) const;

 private:
  Instance* instance_;
  XrDebugUtilsMessageSeverityFlagsEXT severities_;
  XrDebugUtilsMessageTypeFlagsEXT types_;
  PFN_xrDebugUtilsMessengerCallbackEXT callback_;
  void* user_data_;
};

}  // namespace tavrel
