// The library's dynamic symbol table holds exactly one defined symbol: the
// loader negotiation function. Anything else (our classes, spdlog, fmt) would
// clash with the application's own copies.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openxr_compat.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::string command = "nm -D --defined-only '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  std::vector<std::string> symbols;
  if (!pipe) return symbols;
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) symbols.push_back(kind + " " + name);
  }
  return symbols;
}

TEST(Exports, OnlyTheNegotiationFunction) {
  auto symbols = DefinedDynamicSymbols(QV_RUNTIME_LIBRARY);
  EXPECT_EQ(symbols, std::vector<std::string>{"T xrNegotiateLoaderRuntimeInterface"});
}

TEST(Exports, InternalNamesAreNotReachable) {
  void* library = dlopen(QV_RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "xrNegotiateLoaderRuntimeInterface"), nullptr);
  for (const char* hidden : {"xrGetInstanceProcAddr", "xrCreateInstance", "_ZN6tavrel7Runtime3GetEv",
                             "_ZN4kest7DiagLogERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_"}) {
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  }
  dlclose(library);
}

// The OpenXR loader unloads and reloads the runtime (for example around
// extension enumeration); each cycle must give back everything it took.
// Under the leak checker this fails on any per-load leak.
TEST(Exports, UnloadAndReloadAfterUse) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    void* library = dlopen(QV_RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(library, "xrNegotiateLoaderRuntimeInterface"));
    ASSERT_NE(negotiate, nullptr);
    XrNegotiateLoaderInfo info{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, 1, sizeof(XrNegotiateLoaderInfo), 1, 1,
                               XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0x3ff, 0xfff)};
    XrNegotiateRuntimeRequest request{XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST, 1,
                                      sizeof(XrNegotiateRuntimeRequest)};
    ASSERT_EQ(negotiate(&info, &request), XR_SUCCESS);
    PFN_xrVoidFunction create = nullptr;
    ASSERT_EQ(request.getInstanceProcAddr(XR_NULL_HANDLE, "xrCreateInstance", &create), XR_SUCCESS);
    XrInstanceCreateInfo create_info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::snprintf(create_info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "reload-%d", cycle);
    create_info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(reinterpret_cast<PFN_xrCreateInstance>(create)(&create_info, &instance), XR_SUCCESS);
    PFN_xrVoidFunction to_path = nullptr;
    ASSERT_EQ(request.getInstanceProcAddr(instance, "xrStringToPath", &to_path), XR_SUCCESS);
    XrPath path = XR_NULL_PATH;
    EXPECT_EQ(reinterpret_cast<PFN_xrStringToPath>(to_path)(instance, "/user/hand/left", &path), XR_SUCCESS);
    // Every other cycle leaves the instance for the unload hook to destroy.
    if (cycle % 2 == 0) {
      PFN_xrVoidFunction destroy = nullptr;
      ASSERT_EQ(request.getInstanceProcAddr(instance, "xrDestroyInstance", &destroy), XR_SUCCESS);
      EXPECT_EQ(reinterpret_cast<PFN_xrDestroyInstance>(destroy)(instance), XR_SUCCESS);
    }
    EXPECT_EQ(dlclose(library), 0);
  }
}

}  // namespace
