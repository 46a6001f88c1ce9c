// Registry names of result codes and structure types.
#pragma once

#include <openxr_compat.h>

#include <string>

namespace tavrel {

// The enumerant name, or XR_UNKNOWN_FAILURE_<n> / XR_UNKNOWN_SUCCESS_<n>.
std::string ResultName(XrResult value);
// The enumerant name, or XR_UNKNOWN_STRUCTURE_TYPE_<n>.
std::string StructureTypeName(XrStructureType value);

}  // namespace tavrel
