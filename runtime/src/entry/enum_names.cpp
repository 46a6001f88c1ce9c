/*
 * Turns result and structure-type values into their enumerant names for logs. Each lookup switches
 * over the pairs the reflection header lists, plus a few cases written out by hand. When no case
 * matches, the public functions fall back to a formatted name that carries the number.
 */
#include "entry/enum_names.h"

#include <openxr/openxr_reflection.h>

#include <fmt/format.h>

namespace tavrel {
namespace {

// Expands each (name, value) pair of a reflection list into a case that returns the name as a
// string literal; the macro is undefined after use.
#define TAV_ENUM_CASE(name, value) \
  case value:                      \
    return #name;

const char* KnownResultName(int32_t value) {
  switch (value) {
    XR_LIST_ENUM_XrResult(TAV_ENUM_CASE)
    case -1000710000:
      return "XR_ERROR_PERMISSION_INSUFFICIENT";
    case -1000710001:
      return "XR_ERROR_EXTENSION_DEPENDENCY_NOT_ENABLED";
    default:
      return nullptr;
  }
}

const char* KnownStructureTypeName(int32_t value) {
  switch (value) {
    XR_LIST_ENUM_XrStructureType(TAV_ENUM_CASE)
    case 1000029000:
      return "XR_TYPE_GRAPHICS_BINDING_METAL_KHR";
    case 1000029001:
      return "XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR";
    case 1000029002:
      return "XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR";
    case 1000471000:
      return "XR_TYPE_SPACES_LOCATE_INFO";
    case 1000471001:
      return "XR_TYPE_SPACE_LOCATIONS";
    case 1000471002:
      return "XR_TYPE_SPACE_VELOCITIES";
    default:
      return nullptr;
  }
}

#undef TAV_ENUM_CASE

}  // namespace

std::string ResultName(XrResult value) {
  if (const char* name = KnownResultName(value)) return name;
  int32_t number = value;
  // A negative value is treated as a failure code, so -12345 becomes XR_UNKNOWN_FAILURE_-12345 and
  // 12345 becomes XR_UNKNOWN_SUCCESS_12345.
  return number < 0 ? fmt::format("XR_UNKNOWN_FAILURE_{}", number) : fmt::format("XR_UNKNOWN_SUCCESS_{}", number);
}

std::string StructureTypeName(XrStructureType value) {
  if (const char* name = KnownStructureTypeName(value)) return name;
  return fmt::format("XR_UNKNOWN_STRUCTURE_TYPE_{}", static_cast<int32_t>(value));
}

}  // namespace tavrel
