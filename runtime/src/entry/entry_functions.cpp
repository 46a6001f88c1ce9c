// Entry functions of the entry layer itself: enumeration, names and paths.
#include <cstring>
#include <new>

#include "entry/dispatch_entry.h"
#include "entry/dispatch_table.h"
#include "entry/enum_names.h"
#include "entry/extensions.h"
#include "entry/instance_base.h"
#include "entry/runtime.h"

namespace tavrel {
namespace {

// Follows the two-call pattern: the count is always written, a capacity of 0 is a size query, and
// a smaller nonzero capacity fails with the count already set for a retry. The layer name is
// ignored.
XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateInstanceExtensionProperties(const char* /*layer_name*/, uint32_t capacity,
                                                                       uint32_t* count,
                                                                       XrExtensionProperties* properties) {
  try {
    std::vector<ExtensionInfo> list = GetSupportedExtensionInfos();
    if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *count = static_cast<uint32_t>(list.size());
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < list.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    if (properties == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    for (size_t i = 0; i < list.size(); ++i) {
      XrExtensionProperties& out = properties[i];
      out.type = XR_TYPE_EXTENSION_PROPERTIES;
      out.next = nullptr;
      // Zero-fills and then copies at most size-1 bytes, so a long name is cut and stays
      // null-terminated.
      std::memset(out.extensionName, 0, sizeof(out.extensionName));
      std::strncpy(out.extensionName, list[i].name, sizeof(out.extensionName) - 1);
      out.extensionVersion = list[i].spec_version;
    }
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavEnumerateApiLayerProperties(uint32_t /*capacity*/, uint32_t* count,
                                                              XrApiLayerProperties* /*properties*/) {
  // Reports no API layers; the capacity and the array are never touched.
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = 0;
  return XR_SUCCESS;
}

// Clears the whole buffer, then copies up to XR_MAX_RESULT_STRING_SIZE - 1 bytes, so the result is
// always terminated and any tail is zero.
void CopyName(const std::string& name, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  std::memset(buffer, 0, XR_MAX_RESULT_STRING_SIZE);
  std::strncpy(buffer, name.c_str(), XR_MAX_RESULT_STRING_SIZE - 1);
}

XRAPI_ATTR XrResult XRAPI_CALL TavResultToString(XrInstance instance, XrResult value,
                                                 char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  try {
    // The instance must map to a live InstanceBase even though the name lookup itself does not use
    // it.
    if (Runtime::FromHandle<InstanceBase>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    CopyName(ResultName(value), buffer);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavStructureTypeToString(XrInstance instance, XrStructureType value,
                                                        char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  try {
    if (Runtime::FromHandle<InstanceBase>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // Shares CopyName with result names, so the same length limit and zero fill apply.
    CopyName(StructureTypeName(value), buffer);
    return XR_SUCCESS;
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavStringToPath(XrInstance instance, const char* path_string, XrPath* path) {
  try {
    if (Runtime::FromHandle<InstanceBase>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    // Path interning is held by the Runtime singleton, not the instance, so the instance only
    // gates access.
    return Runtime::Get().StringToPath(path_string, path);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavPathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count,
                                               char* buffer) {
  try {
    if (Runtime::FromHandle<InstanceBase>(instance) == nullptr) return XR_ERROR_HANDLE_INVALID;
    // Capacity handling and the count belong to the Runtime's PathToString; this wrapper only
    // checks the instance and turns exceptions into XR_ERROR_RUNTIME_FAILURE.
    return Runtime::Get().PathToString(path, capacity, count, buffer);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetInstanceProcAddrEntry(XrInstance instance, const char* name,
                                                           PFN_xrVoidFunction* function) {
  // A thin wrapper that gives the table a function with the loader's XRAPI_CALL calling convention
  // for the shared resolver.
  return TavGetInstanceProcAddr(instance, name, function);
}

// None of these entries has an extension gate or a 1.1 requirement, so each one resolves for any
// valid instance and also with no instance.
const DispatchEntry kEntries[] = {
    {"xrGetInstanceProcAddr", AsVoidFunction(&TavGetInstanceProcAddrEntry), nullptr, false},
    {"xrEnumerateInstanceExtensionProperties", AsVoidFunction(&TavEnumerateInstanceExtensionProperties), nullptr,
     false},
    {"xrEnumerateApiLayerProperties", AsVoidFunction(&TavEnumerateApiLayerProperties), nullptr, false},
    {"xrResultToString", AsVoidFunction(&TavResultToString), nullptr, false},
    {"xrStructureTypeToString", AsVoidFunction(&TavStructureTypeToString), nullptr, false},
    {"xrStringToPath", AsVoidFunction(&TavStringToPath), nullptr, false},
    {"xrPathToString", AsVoidFunction(&TavPathToString), nullptr, false},
};

}  // namespace

std::span<const DispatchEntry> EntryLayerDispatchEntries() { return kEntries; }

}  // namespace tavrel
