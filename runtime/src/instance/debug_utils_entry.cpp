// Entry functions of XR_EXT_debug_utils: object names, messengers and
// session labels.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entry/dispatch_entry.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "entry/session_base.h"
#include "instance/debug_utils_messenger.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// The extension name both gates each entry function at run time and is the third field of every
// dispatch entry in the table at the end of this file.
constexpr const char* kDebugUtils = "XR_EXT_debug_utils";

// Looks the instance up and checks that it enabled the extension.
XrResult InstanceWithDebugUtils(XrInstance handle, Instance** instance) {
  *instance = Runtime::FromHandle<Instance>(handle);
  // The handle is checked before the extension, so an unknown handle reports
  // XR_ERROR_HANDLE_INVALID, not XR_ERROR_FUNCTION_UNSUPPORTED; on that path *instance is left
  // null.
  if (*instance == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (!(*instance)->IsExtensionEnabled(kDebugUtils)) return XR_ERROR_FUNCTION_UNSUPPORTED;
  return XR_SUCCESS;
}

// The session counterpart checks the extension on the session's owning instance; a session without
// one counts as unsupported, not invalid.
XrResult SessionWithDebugUtils(XrSession handle, SessionBase** session) {
  *session = Runtime::FromHandle<SessionBase>(handle);
  if (*session == nullptr) return XR_ERROR_HANDLE_INVALID;
  Instance* instance = (*session)->OwningInstance();
  if (instance == nullptr || !instance->IsExtensionEnabled(kDebugUtils)) return XR_ERROR_FUNCTION_UNSUPPORTED;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavSetDebugUtilsObjectNameEXT(XrInstance handle,
                                                             const XrDebugUtilsObjectNameInfoEXT* info) {
  // Every exception is caught and turned into XR_ERROR_RUNTIME_FAILURE, so none crosses the C API
  // boundary.
  try {
    Instance* instance = nullptr;
    if (XrResult result = InstanceWithDebugUtils(handle, &instance); XR_FAILED(result)) return result;
    if (info == nullptr || info->objectName == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // The handle is not checked against live objects; any type and handle pair is stored, and an
    // empty objectName erases the stored name.
    instance->SetDebugUtilsObjectName(info->objectType, info->objectHandle, info->objectName);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavCreateDebugUtilsMessengerEXT(XrInstance handle,
                                                               const XrDebugUtilsMessengerCreateInfoEXT* info,
                                                               XrDebugUtilsMessengerEXT* messenger) {
  try {
    Instance* instance = nullptr;
    if (XrResult result = InstanceWithDebugUtils(handle, &instance); XR_FAILED(result)) return result;
    if (info == nullptr || messenger == nullptr || info->userCallback == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // The messenger registers its handle in its constructor, so Handle() is usable at once; the
    // store then owns the state until the destroy call removes it.
    auto state = std::make_unique<DebugUtilsMessengerState>(instance, *info);
    *messenger = Runtime::ToXrHandle<XrDebugUtilsMessengerEXT>(state->Handle());
    Store().debug_messengers.push_back(std::move(state));
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// The messenger is found only by its handle value in the store; an unknown or already destroyed
// handle gives XR_ERROR_HANDLE_INVALID, and erasing destroys the state, which unregisters its
// handle.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroyDebugUtilsMessengerEXT(XrDebugUtilsMessengerEXT messenger) {
  auto& list = Store().debug_messengers;
  uint64_t value = Runtime::HandleValue(messenger);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& state) { return state->Handle() == value; });
  if (it == list.end()) return XR_ERROR_HANDLE_INVALID;
  list.erase(it);
  return XR_SUCCESS;
}

// Labels of every live session named among the message's objects.
std::vector<std::string> CollectSessionLabels(const XrDebugUtilsMessengerCallbackDataEXT& data) {
  std::vector<std::string> labels;
  // Keeps a session named twice among the objects from adding its labels twice; for example,
  // objects [session 7, session 7] give session 7's labels once.
  std::set<uint64_t> seen;
  for (uint32_t i = 0; i < data.objectCount; ++i) {
    const XrDebugUtilsObjectNameInfoEXT& object = data.objects[i];
    if (object.objectType != XR_OBJECT_TYPE_SESSION || !seen.insert(object.objectHandle).second) continue;
    SessionBase* session = Runtime::FromHandle<SessionBase>(object.objectHandle);
    if (session == nullptr) continue;
    // Each session's labels come most recent first, with sessions in the order the objects list
    // them.
    for (std::string& label : session->DebugLabels().LabelsMostRecentFirst()) labels.push_back(std::move(label));
  }
  return labels;
}

XRAPI_ATTR XrResult XRAPI_CALL TavSubmitDebugUtilsMessageEXT(XrInstance handle,
                                                             XrDebugUtilsMessageSeverityFlagsEXT severity,
                                                             XrDebugUtilsMessageTypeFlagsEXT types,
                                                             const XrDebugUtilsMessengerCallbackDataEXT* data) {
  try {
    Instance* instance = nullptr;
    if (XrResult result = InstanceWithDebugUtils(handle, &instance); XR_FAILED(result)) return result;
    if (data == nullptr || data->message == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (data->objectCount > 0 && data->objects == nullptr) return XR_ERROR_VALIDATION_FAILURE;

    // The callbacks get this copy with names and labels filled in; the caller's structs are never
    // written.
    XrDebugUtilsMessengerCallbackDataEXT copy = *data;
    // The strings must outlive every Deliver call below, because objectName points into them. The
    // vector is sized up front so that later writes never move the c_str pointers.
    std::vector<std::string> stored_names(data->objectCount);
    std::vector<XrDebugUtilsObjectNameInfoEXT> objects(data->objects, data->objects + data->objectCount);
    for (size_t i = 0; i < objects.size(); ++i) {
      stored_names[i] = instance->GetDebugUtilsObjectName(objects[i].objectType, objects[i].objectHandle);
      // A name stored through xrSetDebugUtilsObjectNameEXT replaces the caller's objectName;
      // without one, the caller's name, possibly null, is passed on.
      if (!stored_names[i].empty()) objects[i].objectName = stored_names[i].c_str();
    }
    copy.objects = objects.empty() ? nullptr : objects.data();

    std::vector<std::string> label_names = CollectSessionLabels(*data);
    std::vector<XrDebugUtilsLabelEXT> labels;
    // Each label points into label_names, which stays alive and unchanged until the function
    // returns.
    for (const std::string& name : label_names) labels.push_back({XR_TYPE_DEBUG_UTILS_LABEL_EXT, nullptr, name.c_str()});
    copy.sessionLabelCount = static_cast<uint32_t>(labels.size());
    copy.sessionLabels = labels.empty() ? nullptr : labels.data();

    // Only messengers of this instance whose severity and type masks both intersect the message's
    // are called, synchronously and in store order.
    for (const auto& object : Store().debug_messengers) {
      auto& messenger = static_cast<DebugUtilsMessengerState&>(*object);
      if (messenger.OwningInstance() == instance && messenger.Wants(severity, types)) {
        messenger.Deliver(severity, types, &copy);
      }
    }
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// The name goes to the session's label state, which CollectSessionLabels later attaches to
// messages that name this session.
XRAPI_ATTR XrResult XRAPI_CALL TavSessionBeginDebugUtilsLabelRegionEXT(XrSession handle,
                                                                       const XrDebugUtilsLabelEXT* label) {
  try {
    SessionBase* session = nullptr;
    if (XrResult result = SessionWithDebugUtils(handle, &session); XR_FAILED(result)) return result;
    if (label == nullptr || label->labelName == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    session->DebugLabels().BeginRegion(label->labelName);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// This takes no label, so only the handle and the extension are checked before EndRegion; it has
// no try block.
XRAPI_ATTR XrResult XRAPI_CALL TavSessionEndDebugUtilsLabelRegionEXT(XrSession handle) {
  SessionBase* session = nullptr;
  if (XrResult result = SessionWithDebugUtils(handle, &session); XR_FAILED(result)) return result;
  session->DebugLabels().EndRegion();
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavSessionInsertDebugUtilsLabelEXT(XrSession handle, const XrDebugUtilsLabelEXT* label) {
  try {
    SessionBase* session = nullptr;
    if (XrResult result = SessionWithDebugUtils(handle, &session); XR_FAILED(result)) return result;
    if (label == nullptr || label->labelName == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    session->DebugLabels().Insert(label->labelName);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// This maps each OpenXR function name to its implementation here, and every entry carries the
// XR_EXT_debug_utils name.
const DispatchEntry kEntries[] = {
    {"xrSetDebugUtilsObjectNameEXT", AsVoidFunction(&TavSetDebugUtilsObjectNameEXT), kDebugUtils, false},
    {"xrCreateDebugUtilsMessengerEXT", AsVoidFunction(&TavCreateDebugUtilsMessengerEXT), kDebugUtils, false},
    {"xrDestroyDebugUtilsMessengerEXT", AsVoidFunction(&TavDestroyDebugUtilsMessengerEXT), kDebugUtils, false},
    {"xrSubmitDebugUtilsMessageEXT", AsVoidFunction(&TavSubmitDebugUtilsMessageEXT), kDebugUtils, false},
    {"xrSessionBeginDebugUtilsLabelRegionEXT", AsVoidFunction(&TavSessionBeginDebugUtilsLabelRegionEXT), kDebugUtils,
     false},
    {"xrSessionEndDebugUtilsLabelRegionEXT", AsVoidFunction(&TavSessionEndDebugUtilsLabelRegionEXT), kDebugUtils,
     false},
    {"xrSessionInsertDebugUtilsLabelEXT", AsVoidFunction(&TavSessionInsertDebugUtilsLabelEXT), kDebugUtils, false},
};

}  // namespace

// The span views the static table, so it stays valid for the program's lifetime.
std::span<const DispatchEntry> DebugUtilsDispatchEntries() { return kEntries; }

}  // namespace tavrel
