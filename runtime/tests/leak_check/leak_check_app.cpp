// Creates and destroys one instance through the Khronos loader, with the
// runtime that XR_RUNTIME_JSON names; the leak check reads what
// LeakSanitizer says at exit.
#include <openxr/openxr.h>

#include <cstdio>
#include <cstring>

int main() {
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(info.applicationInfo.applicationName, "leak-check");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  XrInstance instance = XR_NULL_HANDLE;
  const XrResult created = xrCreateInstance(&info, &instance);
  if (XR_FAILED(created)) {
    std::fprintf(stderr, "leak-check: xrCreateInstance failed: %d\n", static_cast<int>(created));
    return 2;
  }
  xrDestroyInstance(instance);
  std::printf("leak-check: instance created and destroyed\n");
  return 0;
}
