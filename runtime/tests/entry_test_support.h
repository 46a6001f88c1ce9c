// Loads the built runtime library as the OpenXR loader does (dlopen, then
// negotiation) and hands out the functions it resolves.
#pragma once

#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qvtest {

struct LoadedRuntime {
  void* library = nullptr;
  PFN_xrNegotiateLoaderRuntimeInterface negotiate = nullptr;
  PFN_xrGetInstanceProcAddr get_proc = nullptr;
};

// Loaded once per process and kept for its life.
const LoadedRuntime& Runtime();

XrNegotiateLoaderInfo ValidLoaderInfo();
XrNegotiateRuntimeRequest EmptyRuntimeRequest();

// Resolves name with the given instance; fails the test when it does not.
template <typename Fn>
Fn Proc(XrInstance instance, const char* name) {
  PFN_xrVoidFunction function = nullptr;
  XrResult result = Runtime().get_proc(instance, name, &function);
  EXPECT_EQ(result, XR_SUCCESS) << name;
  return reinterpret_cast<Fn>(function);
}

XrInstanceCreateInfo MakeCreateInfo(const char* app_name, const std::vector<const char*>& extensions,
                                    XrVersion api_version = XR_MAKE_VERSION(1, 0, 0));
// Creates an instance through the runtime; XR_NULL_HANDLE when that fails.
XrInstance CreateInstance(const char* app_name, std::initializer_list<const char*> extensions = {},
                          XrVersion api_version = XR_MAKE_VERSION(1, 0, 0));
void DestroyInstance(XrInstance instance);

std::string ReadFile(const std::string& path);
// Waits (bounded, for the periodic log flush) until the file contains text.
bool FileEventuallyContains(const std::string& path, const std::string& text);
// HOME-relative folders of the test process.
std::string LogsDir();
std::string TavrelConfigDir();
std::string TavrelStateDir();

}  // namespace qvtest
