/*
 * Loads the runtime library once, negotiates with it the way a loader would, and builds on that
 * instance create and destroy helpers plus file and folder helpers for log checks. CreateInstance
 * records the instance it makes in a shared global and DestroyInstance clears it. A gtest
 * listener, registered during static initialization, destroys any instance still recorded when a
 * test ends. This keeps a test that stops early from leaving its instance to the next test.
 */
#include "entry_test_support.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

namespace qvtest {
namespace {

// The last instance made by CreateInstance and not yet destroyed through DestroyInstance; null
// when there is none.
XrInstance g_live_instance = XR_NULL_HANDLE;

// A test that fails half-way must not leave its instance to the next test
// (only one instance may exist at a time).
class DestroyLeftoverInstance : public ::testing::EmptyTestEventListener {
  // Does nothing if no instance is recorded or the runtime failed to load. Otherwise it destroys
  // the instance without checking the result and clears the record.
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_live_instance == XR_NULL_HANDLE || Runtime().get_proc == nullptr) return;
    PFN_xrVoidFunction destroy = nullptr;
    Runtime().get_proc(XR_NULL_HANDLE, "xrDestroyInstance", &destroy);
    reinterpret_cast<PFN_xrDestroyInstance>(destroy)(g_live_instance);
    g_live_instance = XR_NULL_HANDLE;
  }
};

// Appends the listener during static initialization, before any test runs; gtest takes ownership
// of the listener object.
const bool g_listener_added = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DestroyLeftoverInstance);
  return true;
}();

}  // namespace

// A function-local static runs the load once; later calls return the same result, including a
// partial one after a failure.
const LoadedRuntime& Runtime() {
  static const LoadedRuntime runtime = [] {
    LoadedRuntime loaded;
    // The library path is set at build time; RTLD_LOCAL keeps the runtime's symbols out of the
    // global namespace.
    loaded.library = dlopen(QV_RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (loaded.library == nullptr) {
      ADD_FAILURE() << "dlopen failed: " << dlerror();
      return loaded;
    }
    loaded.negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(loaded.library, "xrNegotiateLoaderRuntimeInterface"));
    // A missing negotiation symbol leaves get_proc null, which callers check.
    if (loaded.negotiate == nullptr) return loaded;
    XrNegotiateLoaderInfo info = ValidLoaderInfo();
    XrNegotiateRuntimeRequest request = EmptyRuntimeRequest();
    // get_proc is filled only after negotiation succeeds, so a null get_proc means loading or
    // negotiation failed.
    if (loaded.negotiate(&info, &request) == XR_SUCCESS) loaded.get_proc = request.getInstanceProcAddr;
    return loaded;
  }();
  return runtime;
}

XrNegotiateLoaderInfo ValidLoaderInfo() {
  XrNegotiateLoaderInfo info{};
  info.structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO;
  info.structVersion = XR_LOADER_INFO_STRUCT_VERSION;
  info.structSize = sizeof(XrNegotiateLoaderInfo);
  info.minInterfaceVersion = 1;
  info.maxInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
  info.minApiVersion = XR_MAKE_VERSION(1, 0, 0);
  // Offers every 1.x API version from 1.0.0 up to this upper bound.
  info.maxApiVersion = XR_MAKE_VERSION(1, 0x3ff, 0xfff);
  return info;
}

XrNegotiateRuntimeRequest EmptyRuntimeRequest() {
  XrNegotiateRuntimeRequest request{};
  request.structType = XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST;
  request.structVersion = XR_RUNTIME_INFO_STRUCT_VERSION;
  request.structSize = sizeof(XrNegotiateRuntimeRequest);
  return request;
}

// The returned structure points into extensions, so that vector must outlive every use of the
// result.
XrInstanceCreateInfo MakeCreateInfo(const char* app_name, const std::vector<const char*>& extensions,
                                    XrVersion api_version) {
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  // The brace initializer zeroes the rest of the structure, and copying at most size - 1 bytes
  // keeps the final byte as the terminator.
  std::strncpy(info.applicationInfo.applicationName, app_name, XR_MAX_APPLICATION_NAME_SIZE - 1);
  std::strncpy(info.applicationInfo.engineName, "qvtest", XR_MAX_ENGINE_NAME_SIZE - 1);
  info.applicationInfo.apiVersion = api_version;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  // An empty list is passed as a null pointer with a zero count.
  info.enabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
  return info;
}

XrInstance CreateInstance(const char* app_name, std::initializer_list<const char*> extensions, XrVersion api_version) {
  std::vector<const char*> names(extensions);
  XrInstanceCreateInfo info = MakeCreateInfo(app_name, names, api_version);
  auto create = Proc<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance");
  XrInstance instance = XR_NULL_HANDLE;
  // A null create pointer or a failed create both give XR_NULL_HANDLE, and nothing is recorded.
  if (create == nullptr || create(&info, &instance) != XR_SUCCESS) return XR_NULL_HANDLE;
  g_live_instance = instance;
  return instance;
}

void DestroyInstance(XrInstance instance) {
  auto destroy = Proc<PFN_xrDestroyInstance>(XR_NULL_HANDLE, "xrDestroyInstance");
  EXPECT_EQ(destroy(instance), XR_SUCCESS);
  // The record is cleared only when it matches, so destroying some other handle leaves the tracked
  // one in place.
  if (instance == g_live_instance) g_live_instance = XR_NULL_HANDLE;
}

std::string ReadFile(const std::string& path) {
  // A missing file gives an empty string.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileEventuallyContains(const std::string& path, const std::string& text) {
  // Polls up to 100 times, 50 ms apart, for roughly 5 seconds in total.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// XDG_STATE_HOME and XDG_CONFIG_HOME must be set in the test environment.
std::string LogsDir() { return std::string(std::getenv("XDG_STATE_HOME")) + "/quorvane/logs"; }
std::string TavrelConfigDir() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/tavrel"; }
std::string TavrelStateDir() { return std::string(std::getenv("XDG_STATE_HOME")) + "/tavrel"; }

}  // namespace qvtest
