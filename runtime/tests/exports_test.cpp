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

}  // namespace
