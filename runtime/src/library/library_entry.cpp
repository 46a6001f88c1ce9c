// The shared library's front: the one exported function and the work done
// when the loader loads the library.
#include <openxr_compat.h>

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "config/shared_settings.h"
#include "entry/negotiation.h"
#include "entry/object_store.h"
#include "input/pose_timing.h"
#include "streaming/streaming_server.h"

namespace {

struct LibraryLoad {
  LibraryLoad() {
    // config.json first, then the defaults for what is still unset, before any
    // OpenXR call can read the variables.
    tavrel::KestLoadConfigFile();
    tavrel::NoteUserPredictHorizon();
    tavrel::KestApplyProductionDefaults();
    // Every session of the loaded library streams; the core alone (as the
    // tests link it) runs without streaming.
    tavrel::RegisterStreamingServerFactory();
    // The store and the logging registry are constructed before the unload
    // hook is registered, so the hook runs while both still exist.
    tavrel::Store();
    spdlog::default_logger();
    std::atexit(&tavrel::CleanupRuntimeOnUnload);
  }
};

LibraryLoad g_library_load;

}  // namespace

extern "C" __attribute__((visibility("default"))) XrResult XRAPI_CALL
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loader_info, XrNegotiateRuntimeRequest* runtime_request) {
  return tavrel::NegotiateLoaderRuntimeInterface(loader_info, runtime_request);
}
