// Entry functions of the instance, the system and the view configuration.
#include <execinfo.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "quorvane_version.h"

#include "config/config.h"
#include "config/runtime_status.h"
#include "entry/dispatch_entry.h"
#include "entry/extensions.h"
#include "entry/life_log.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// A name must be non-empty and NUL-terminated within its fixed array.
bool IsTerminated(const char* name, size_t size) { return std::memchr(name, '\0', size) != nullptr; }

// Returns the first failure in this order: wrong structure type or any non-zero create flags, an
// empty application name, an unterminated application or engine name, an unsupported API version,
// and a non-zero extension count with no name array.
XrResult CheckCreateInfo(const XrInstanceCreateInfo* info) {
  if (info->type != XR_TYPE_INSTANCE_CREATE_INFO || info->createFlags != 0) return XR_ERROR_VALIDATION_FAILURE;
  const XrApplicationInfo& app = info->applicationInfo;
  if (app.applicationName[0] == '\0') return XR_ERROR_NAME_INVALID;
  if (!IsTerminated(app.applicationName, XR_MAX_APPLICATION_NAME_SIZE) ||
      !IsTerminated(app.engineName, XR_MAX_ENGINE_NAME_SIZE)) {
    return XR_ERROR_NAME_INVALID;
  }
  XrVersion version = app.apiVersion;
  // Only major version 1 up to 1.1.57 is accepted. For example, 1.0.34 passes, 2.0.0 fails the
  // major check, and 1.2.0 is above the upper bound.
  if (version == 0 || XR_VERSION_MAJOR(version) != 1 || version > XR_MAKE_VERSION(1, 1, 57)) {
    return XR_ERROR_API_VERSION_UNSUPPORTED;
  }
  // A zero count with a null array is accepted, because the collection loop then reads nothing.
  if (info->enabledExtensionCount > 0 && info->enabledExtensionNames == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  return XR_SUCCESS;
}

// Linear search that compares exact, case-sensitive names against the supported list.
bool IsSupportedExtension(const char* name) {
  for (const ExtensionInfo& info : GetSupportedExtensionInfos()) {
    if (std::strcmp(info.name, name) == 0) return true;
  }
  return false;
}

// Each requested name is first mapped through CanonicalExtensionName, and the canonical form is
// what gets stored. The first unknown or null name ends the loop with EXTENSION_NOT_PRESENT. Names
// appended before that point stay in the vector, but the caller discards it. A name requested
// twice is stored twice.
XrResult CollectEnabledExtensions(const XrInstanceCreateInfo* info, std::vector<std::string>* enabled) {
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const char* requested = info->enabledExtensionNames[i];
    const char* name = CanonicalExtensionName(requested);
    if (name == nullptr || !IsSupportedExtension(name)) {
      // A null entry is logged as "(null)" so the formatter is never handed a null pointer.
      spdlog::warn("Tavrel: Unsupported extension requested: {}", requested ? requested : "(null)");
      return XR_ERROR_EXTENSION_NOT_PRESENT;
    }
    enabled->emplace_back(name);
  }
  return XR_SUCCESS;
}

// Steps run in a fixed order: argument checks, the single-instance limit, create-info checks, the
// runtime_enabled gate, and extension collection. Only after all of these is the Instance built
// and published in the store. Any exception is returned as RUNTIME_FAILURE instead of leaving the
// entry function.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
  try {
    if (info == nullptr || instance == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // Only one instance can live in the store at a time. A second create returns LIMIT_REACHED
    // until the first has been destroyed.
    if (Store().instance) return XR_ERROR_LIMIT_REACHED;
    if (XrResult result = CheckCreateInfo(info); XR_FAILED(result)) return result;
    ConfigValues values = Config::Get().GetValues();
    if (!values.runtime_enabled) {
      spdlog::info("Tavrel: Rejecting xrCreateInstance because runtime_enabled=false");
      return XR_ERROR_RUNTIME_UNAVAILABLE;
    }
    const char* app_name = info->applicationInfo.applicationName;
    spdlog::info("Tavrel: Creating instance for '{}'", app_name);
    spdlog::info("Tavrel: Runtime version {} (library folder {})", QUORVANE_VERSION,
                 Config::Get().ModuleDirectory());
    std::vector<std::string> enabled;
    if (XrResult result = CollectEnabledExtensions(info, &enabled); XR_FAILED(result)) return result;
    // The count is taken here because the next line moves the vector into the Instance.
    size_t extension_count = enabled.size();
    auto created = std::make_unique<Instance>(info->applicationInfo.apiVersion, std::move(enabled));
    // The handle is read before ownership moves into the store, since created is empty after the
    // move.
    XrInstance handle = created->XrHandle();
    Store().instance = std::move(created);
    RuntimeStatus::SetApplicationName(app_name);
    KestLifeLog("xrCreateInstance", fmt::format("app={} exts={}", app_name, extension_count).c_str());
    *instance = handle;
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Logs up to nine stack frames, numbered 1 to 9; frame 0 is this function itself and is skipped.
// backtrace_symbols returns one malloc'd block, which the unique_ptr frees with std::free. For
// example, depth 16 logs frames 1 to 9, and depth 4 logs frames 1 to 3.
void LifeLogCallers() {
  void* frames[16];
  int depth = backtrace(frames, 16);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, depth), &std::free);
  if (!symbols) return;
  for (int i = 1; i < depth && i <= 9; ++i) {
    KestLifeLog("xrDestroyInstance-caller", fmt::format("  #{} {}", i, symbols.get()[i]).c_str());
  }
}

// The handle is resolved only to check it; the teardown itself is done by CleanupRuntimeState. The
// log records whether a session still existed when destroy was called.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroyInstance(XrInstance instance) {
  try {
    if (Runtime::FromHandle<Instance>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    KestLifeLog("xrDestroyInstance", Store().session ? "session_still_alive=1" : "session_alive=0");
    LifeLogCallers();
    CleanupRuntimeState();
    RuntimeStatus::ClearApplicationName();
    KestLifeLog("xrDestroyInstance-done", "");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// The name buffer is zeroed first and the copy stops one byte short of its size, so runtimeName is
// always NUL-terminated.
XRAPI_ATTR XrResult XRAPI_CALL TavGetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
  if (Runtime::FromHandle<Instance>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (properties == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  properties->type = XR_TYPE_INSTANCE_PROPERTIES;
  properties->runtimeVersion =
      XR_MAKE_VERSION(QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR, QUORVANE_VERSION_PATCH);
  std::memset(properties->runtimeName, 0, sizeof(properties->runtimeName));
  std::strncpy(properties->runtimeName, "Tavrel Runtime", sizeof(properties->runtimeName) - 1);
  return XR_SUCCESS;
}

// The numeric result of every xrGetSystem is logged, failures included.
XRAPI_ATTR XrResult XRAPI_CALL TavGetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* system_id) {
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
    XrResult result = owner->GetSystem(info, system_id);
    KestLifeLog("xrGetSystem", fmt::format("result={}", static_cast<int>(result)).c_str());
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetSystemProperties(XrInstance instance, XrSystemId system_id,
                                                      XrSystemProperties* properties) {
  Instance* owner = Runtime::FromHandle<Instance>(instance);
  if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
  return owner->GetSystemProperties(system_id, properties);
}

// Events are logged only when one was actually returned. For session-state events the buffer is
// read as XrEventDataSessionStateChanged, which the preceding type check permits.
XRAPI_ATTR XrResult XRAPI_CALL TavPollEvent(XrInstance instance, XrEventDataBuffer* event) {
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
    XrResult result = owner->PollEvent(event);
    if (result == XR_SUCCESS) {
      std::string text;
      if (event->type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
        text = fmt::format("session_state={}",
                           static_cast<int>(reinterpret_cast<XrEventDataSessionStateChanged*>(event)->state));
      } else {
        text = fmt::format("type={}", static_cast<int>(event->type));
      }
      KestLifeLog("event", text.c_str());
    }
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateViewConfigurations(XrInstance instance, XrSystemId system_id,
                                                              uint32_t capacity, uint32_t* count,
                                                              XrViewConfigurationType* types) {
  Instance* owner = Runtime::FromHandle<Instance>(instance);
  if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
  return owner->EnumerateViewConfigurations(system_id, capacity, count, types);
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetViewConfigurationProperties(XrInstance instance, XrSystemId system_id,
                                                                 XrViewConfigurationType type,
                                                                 XrViewConfigurationProperties* properties) {
  Instance* owner = Runtime::FromHandle<Instance>(instance);
  if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
  return owner->GetViewConfigurationProperties(system_id, type, properties);
}

XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateViewConfigurationViews(XrInstance instance, XrSystemId system_id,
                                                                  XrViewConfigurationType type, uint32_t capacity,
                                                                  uint32_t* count, XrViewConfigurationView* views) {
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
    return owner->EnumerateViewConfigurationViews(system_id, type, capacity, count, views);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system_id,
                                                                 XrViewConfigurationType type, uint32_t capacity,
                                                                 uint32_t* count, XrEnvironmentBlendMode* modes) {
  Instance* owner = Runtime::FromHandle<Instance>(instance);
  if (owner == nullptr) return XR_ERROR_HANDLE_INVALID;
  return owner->EnumerateEnvironmentBlendModes(system_id, type, capacity, count, modes);
}

// Name-to-function table handed out through InstanceDispatchEntries.
const DispatchEntry kEntries[] = {
    {"xrCreateInstance", AsVoidFunction(&TavCreateInstance), nullptr, false},
    {"xrDestroyInstance", AsVoidFunction(&TavDestroyInstance), nullptr, false},
    {"xrGetInstanceProperties", AsVoidFunction(&TavGetInstanceProperties), nullptr, false},
    {"xrGetSystem", AsVoidFunction(&TavGetSystem), nullptr, false},
    {"xrGetSystemProperties", AsVoidFunction(&TavGetSystemProperties), nullptr, false},
    {"xrPollEvent", AsVoidFunction(&TavPollEvent), nullptr, false},
    {"xrEnumerateViewConfigurations", AsVoidFunction(&TavEnumerateViewConfigurations), nullptr, false},
    {"xrGetViewConfigurationProperties", AsVoidFunction(&TavGetViewConfigurationProperties), nullptr, false},
    {"xrEnumerateViewConfigurationViews", AsVoidFunction(&TavEnumerateViewConfigurationViews), nullptr, false},
    {"xrEnumerateEnvironmentBlendModes", AsVoidFunction(&TavEnumerateEnvironmentBlendModes), nullptr, false},
};

}  // namespace

// The span refers to a static array, so it stays valid for the life of the process.
std::span<const DispatchEntry> InstanceDispatchEntries() { return kEntries; }

}  // namespace tavrel
