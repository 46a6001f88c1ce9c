/*
 * Holds one messenger's filter masks, callback and user data, copied from its create info, and
 * registers its runtime handle while it lives. Submitting a message calls Wants to filter on both
 * masks, then Deliver to call the application's callback with the runtime-filled data.
 */
#include "instance/debug_utils_messenger.h"

namespace tavrel {

DebugUtilsMessengerState::DebugUtilsMessengerState(Instance* instance, const XrDebugUtilsMessengerCreateInfoEXT& info)
    : RuntimeObject(kKind),
      instance_(instance),
      severities_(info.messageSeverities),
      types_(info.messageTypes),
      callback_(info.userCallback),
      user_data_(info.userData) {
  RegisterHandle();
}

DebugUtilsMessengerState::~DebugUtilsMessengerState() { UnregisterHandle(); }

bool DebugUtilsMessengerState::Wants(XrDebugUtilsMessageSeverityFlagsEXT severity,
                                     XrDebugUtilsMessageTypeFlagsEXT types) const {
  return (severities_ & severity) != 0 && (types_ & types) != 0;
}

void DebugUtilsMessengerState::Deliver(XrDebugUtilsMessageSeverityFlagsEXT severity,
                                       XrDebugUtilsMessageTypeFlagsEXT types,
                                       const XrDebugUtilsMessengerCallbackDataEXT* data) const {
  if (callback_ != nullptr) callback_(severity, types, data, user_data_);
}

}  // namespace tavrel
