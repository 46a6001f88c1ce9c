#include "entry/object_store.h"

#include "entry/runtime.h"

namespace tavrel {
namespace {

template <typename T>
void DestroyNewestFirst(std::vector<std::unique_ptr<T>>& objects) {
  while (!objects.empty()) objects.pop_back();
}

}  // namespace

// The registry must outlive the store: objects the store still owns at
// unload unregister their handles while being destroyed.
ObjectStore::ObjectStore() { Runtime::Get(); }
ObjectStore::~ObjectStore() = default;

ObjectStore& Store() {
  static ObjectStore store;
  return store;
}

void CleanupRuntimeState() {
  ObjectStore& store = Store();
  DestroyNewestFirst(store.hand_trackers);
  if (store.session) {
    store.session->Shutdown();
    store.session.reset();
  }
  {
    std::lock_guard lock(store.action_mutex);
    DestroyNewestFirst(store.actions);
    DestroyNewestFirst(store.action_sets);
    store.suggested_bindings.clear();
    store.action_sets_attached = false;
    store.attached_action_sets.clear();
  }
  DestroyNewestFirst(store.debug_messengers);
  store.instance.reset();
}

void CleanupRuntimeOnUnload() { CleanupRuntimeState(); }

}  // namespace tavrel
