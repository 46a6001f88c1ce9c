// A runtime that leaks on purpose, reached through the Khronos loader as
// ours is: xrCreateInstance allocates a record and forgets it (unless
// QV_LEAKY_RUNTIME_CLEAN is set). The leak check runs it to prove that the
// loader's leaks are forgiven and a runtime's, made under the loader's
// trampolines, are not.
#include "openxr_compat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Kept in a volatile so that the compiler cannot drop the allocation.
void* volatile g_last_record = nullptr;

__attribute__((noinline)) void PlantedLeakInCreateInstance() {
  g_last_record = new char[96];
  g_last_record = nullptr;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(const char*, uint32_t capacity, uint32_t* count,
                                                                    XrExtensionProperties*) {
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = 0;
  (void)capacity;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateInstance(const XrInstanceCreateInfo*, XrInstance* instance) {
  if (std::getenv("QV_LEAKY_RUNTIME_CLEAN") == nullptr) PlantedLeakInCreateInstance();
  *instance = reinterpret_cast<XrInstance>(uintptr_t{0x51});
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyInstance(XrInstance) { return XR_SUCCESS; }

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance, const char* name, PFN_xrVoidFunction* function) {
  if (name == nullptr || function == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  struct Entry {
    const char* name;
    PFN_xrVoidFunction function;
  };
  static const Entry entries[] = {
      {"xrGetInstanceProcAddr", reinterpret_cast<PFN_xrVoidFunction>(&GetInstanceProcAddr)},
      {"xrEnumerateInstanceExtensionProperties",
       reinterpret_cast<PFN_xrVoidFunction>(&EnumerateInstanceExtensionProperties)},
      {"xrCreateInstance", reinterpret_cast<PFN_xrVoidFunction>(&CreateInstance)},
      {"xrDestroyInstance", reinterpret_cast<PFN_xrVoidFunction>(&DestroyInstance)},
  };
  for (const Entry& e : entries) {
    if (std::strcmp(name, e.name) == 0) {
      *function = e.function;
      return XR_SUCCESS;
    }
  }
  *function = nullptr;
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) XRAPI_ATTR XrResult XRAPI_CALL
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* info, XrNegotiateRuntimeRequest* request) {
  if (info == nullptr || request == nullptr) return XR_ERROR_INITIALIZATION_FAILED;
  request->runtimeInterfaceVersion = 1;
  request->runtimeApiVersion = XR_CURRENT_API_VERSION;
  request->getInstanceProcAddr = &GetInstanceProcAddr;
  return XR_SUCCESS;
}
