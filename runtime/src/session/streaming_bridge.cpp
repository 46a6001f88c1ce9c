/*
 * Keeps one process-wide bridge factory behind g_factory_mutex. Setting it replaces the stored
 * factory. Creating a bridge copies the factory under the lock and calls the copy after unlocking,
 * so a slow factory never blocks a concurrent set. An empty factory yields a null bridge.
 */
#include "session/streaming_bridge.h"

#include <mutex>

namespace tavrel {
namespace {

std::mutex g_factory_mutex;

StreamingBridgeFactory& Factory() {
  // A plain static: unloading the library frees it.
  static StreamingBridgeFactory factory;
  return factory;
}

}  // namespace

void SetStreamingBridgeFactory(StreamingBridgeFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  Factory() = std::move(factory);
}

std::unique_ptr<StreamingBridge> CreateStreamingBridge(const GraphicsContext& context) {
  StreamingBridgeFactory factory;
  {
    std::lock_guard lock(g_factory_mutex);
    factory = Factory();
  }
  return factory ? factory(context) : nullptr;
}

bool HasStreamingBridgeFactory() {
  std::lock_guard lock(g_factory_mutex);
  return static_cast<bool>(Factory());
}

}  // namespace tavrel
