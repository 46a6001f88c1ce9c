/*
 * Validates the loader's negotiation structures. Only when every check passes does it fill the
 * runtime request with interface version 1, API version 1.1.57 and the runtime's
 * getInstanceProcAddr.
 */
#include "entry/negotiation.h"

#include <spdlog/spdlog.h>

#include "entry/dispatch_table.h"

namespace tavrel {

XrResult NegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loader_info,
                                         XrNegotiateRuntimeRequest* runtime_request) {
  if (loader_info == nullptr || runtime_request == nullptr) return XR_ERROR_INITIALIZATION_FAILED;
  if (loader_info->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO || loader_info->structVersion != 1 ||
      loader_info->structSize != sizeof(XrNegotiateLoaderInfo)) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (runtime_request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
      runtime_request->structVersion != 1 || runtime_request->structSize != sizeof(XrNegotiateRuntimeRequest)) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  // Interface version 1 must lie within the loader's range: min 1 with max 2 passes, while min 2
  // fails.
  if (loader_info->minInterfaceVersion > 1 || loader_info->maxInterfaceVersion == 0) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  if (loader_info->minApiVersion < XR_MAKE_VERSION(0, 1, 0) || loader_info->minApiVersion >= XR_MAKE_VERSION(1, 1, 0)) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  runtime_request->runtimeInterfaceVersion = 1;
  runtime_request->runtimeApiVersion = XR_MAKE_VERSION(1, 1, 57);
  runtime_request->getInstanceProcAddr = &TavGetInstanceProcAddr;
  // A logging exception is swallowed so none escapes into the loader's call and the result stays
  // XR_SUCCESS.
  try {
    spdlog::info("Tavrel: Runtime negotiation successful");
  } catch (...) {
  }
  return XR_SUCCESS;
}

}  // namespace tavrel
