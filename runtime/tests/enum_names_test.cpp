/*
 * Checks the name lookups for XrResult and XrStructureType values: known values map to their spec
 * names, and others map to a fallback that carries the number.
 */
#include <gtest/gtest.h>

#include "entry/enum_names.h"

namespace tavrel {
namespace {

TEST(EnumNames, Results) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "XR_SUCCESS"},
      {4, "XR_EVENT_UNAVAILABLE"},
      {-12, "XR_ERROR_HANDLE_INVALID"},
      {-1000710001, "XR_ERROR_EXTENSION_DEPENDENCY_NOT_ENABLED"},
      {-99, "XR_UNKNOWN_FAILURE_-99"},
      {77, "XR_UNKNOWN_SUCCESS_77"},
  };
  // Unknown values fall back by sign: positive gives XR_UNKNOWN_SUCCESS_n, negative gives
  // XR_UNKNOWN_FAILURE_n.
  for (const auto& [value, name] : cases) EXPECT_EQ(ResultName(static_cast<XrResult>(value)), name) << value;
}

TEST(EnumNames, StructureTypes) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "XR_TYPE_UNKNOWN"},
      {3, "XR_TYPE_INSTANCE_CREATE_INFO"},
      {1000029000, "XR_TYPE_GRAPHICS_BINDING_METAL_KHR"},
      {1000471001, "XR_TYPE_SPACE_LOCATIONS"},
      {12345, "XR_UNKNOWN_STRUCTURE_TYPE_12345"},
      {-5, "XR_UNKNOWN_STRUCTURE_TYPE_-5"},
  };
  // Unknown structure types use one fallback for either sign, for example -5 gives
  // XR_UNKNOWN_STRUCTURE_TYPE_-5.
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(StructureTypeName(static_cast<XrStructureType>(value)), name) << value;
  }
}

}  // namespace
}  // namespace tavrel
