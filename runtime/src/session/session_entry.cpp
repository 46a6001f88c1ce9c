// Entry functions of the session lifecycle.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "entry/dispatch_entry.h"
#include "entry/life_log.h"
#include "entry/object_store.h"
#include "entry/runtime.h"
#include "graphics/graphics_binding.h"
#include "graphics/gpu_device.h"
#include "graphics/vulkan_session_binding.h"
#include "instance/instance.h"
#include "session/session.h"

namespace tavrel {
namespace {

// Creates the process's only session. The checks run in a fixed order: null arguments, system id,
// graphics binding, and then the one-session limit. So a second call with a bad binding reports
// the binding error, not XR_ERROR_LIMIT_REACHED. Any exception, including one thrown while the
// Session is being built, becomes XR_ERROR_RUNTIME_FAILURE and leaves the store's slot unchanged.
XRAPI_ATTR XrResult XRAPI_CALL TavCreateSession(XrInstance instance, const XrSessionCreateInfo* info,
                                                XrSession* session) {
  try {
    Instance* owner = Runtime::FromHandle<Instance>(instance);
    if (session == nullptr || info == nullptr || owner == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (!owner->IsSystemIdValid(info->systemId)) return XR_ERROR_SYSTEM_INVALID;
    SelectedGraphicsBinding binding;
    if (XrResult result = SelectGraphicsBinding(*owner, info->next, &binding); XR_FAILED(result)) return result;
    // Only one session may exist at a time. This slot is filled at the end of a successful create
    // and emptied by TavDestroySession.
    if (Store().session) return XR_ERROR_LIMIT_REACHED;
    // The Metal device is fetched for both bindings. The Vulkan branch also fails when it is null,
    // because the Vulkan context is built on it.
    qv::gpu::Device* device = EnsureMetalDevice();
    if (binding.vulkan != nullptr) {
      GraphicsContext context;
      if (XrResult result = BuildVulkanGraphicsContext(binding.vulkan, device, &context); XR_FAILED(result)) {
        return result;
      }
      if (device == nullptr) {
        spdlog::error("Tavrel: Failed to create Metal device");
        return XR_ERROR_RUNTIME_FAILURE;
      }
      // The flag is set before the Session is constructed. If that construction throws, the flag
      // stays set.
      SetVulkanSessionFlag(true);
      auto created = std::make_unique<Session>(owner, std::move(context));
      spdlog::info("Tavrel: Session created with Vulkan binding");
      KestLifeLog("xrCreateSession", "binding=vulkan");
      *session = created->XrHandle();
      Store().session = std::move(created);
      return XR_SUCCESS;
    }
    if (device == nullptr) {
      spdlog::error("Tavrel: Failed to create Metal device");
      return XR_ERROR_RUNTIME_FAILURE;
    }
    SetVulkanSessionFlag(false);
    GraphicsContext context;
    context.api = GraphicsApi::Metal;
    context.metal_device = device;
    // The application's own command queue from the Metal binding is shared into the context, not
    // replaced. This relies on SelectGraphicsBinding having filled binding.metal whenever
    // binding.vulkan is null.
    context.metal_command_queue =
        qv::gpu::Ref<qv::gpu::CommandQueue>::Share(static_cast<qv::gpu::CommandQueue*>(binding.metal->commandQueue));
    auto created = std::make_unique<Session>(owner, std::move(context));
    spdlog::info("Tavrel: Session created with Metal binding");
    KestLifeLog("xrCreateSession", "binding=metal");
    *session = created->XrHandle();
    Store().session = std::move(created);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Shutdown runs first. The store's hand trackers and attached action sets are released next, and
// the session object is freed last. A handle that no longer resolves fails with
// XR_ERROR_HANDLE_INVALID before anything is touched.
XRAPI_ATTR XrResult XRAPI_CALL TavDestroySession(XrSession handle) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    KestLifeLog("xrDestroySession", "");
    session->Shutdown();
    ObjectStore& store = Store();
    while (!store.hand_trackers.empty()) store.hand_trackers.pop_back();
    {
      // The attach state is reset under action_mutex, so any later session starts with no action
      // sets attached.
      std::lock_guard lock(store.action_mutex);
      store.action_sets_attached = false;
      store.attached_action_sets.clear();
    }
    // The slot is cleared only if it holds this very session.
    if (store.session.get() == session) store.session.reset();
    KestLifeLog("xrDestroySession-done", "");
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavBeginSession(XrSession handle, const XrSessionBeginInfo* info) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    XrResult result = session->BeginSession(info);
    // The view configuration is logged as 0 when info is null, since Session::BeginSession is
    // still called and its result is logged either way.
    KestLifeLog("xrBeginSession", fmt::format("result={} viewConfig={}", static_cast<int>(result),
                                              info ? static_cast<int>(info->primaryViewConfigurationType) : 0)
                                      .c_str());
    return result;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavEndSession(XrSession handle) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->EndSession();
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavRequestExitSession(XrSession handle) {
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->RequestExitSession();
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

const DispatchEntry kEntries[] = {
    {"xrCreateSession", AsVoidFunction(&TavCreateSession), nullptr, false},
    {"xrDestroySession", AsVoidFunction(&TavDestroySession), nullptr, false},
    {"xrBeginSession", AsVoidFunction(&TavBeginSession), nullptr, false},
    {"xrEndSession", AsVoidFunction(&TavEndSession), nullptr, false},
    {"xrRequestExitSession", AsVoidFunction(&TavRequestExitSession), nullptr, false},
};

}  // namespace

std::span<const DispatchEntry> SessionDispatchEntries() { return kEntries; }

}  // namespace tavrel
