// The entry layer's object store: the containers that own every OpenXR
// object that is not owned by a session.
//
// Members are reached directly by the code that creates and destroys the
// objects. Every kind's class lives in a later subsystem, so the store holds
// them through their bases (InstanceBase, SessionBase, RuntimeObject) and can
// destroy them in the fixed teardown order without knowing their types.
#pragma once

#include <openxr_compat.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "entry/instance_base.h"
#include "entry/runtime_object.h"
#include "entry/session_base.h"

namespace tavrel {

// A suggested binding: the action and the binding path, per interaction profile.
struct SuggestedBinding {
  XrAction action = XR_NULL_HANDLE;
  XrPath binding = XR_NULL_PATH;
};

struct ObjectStore {
  ObjectStore();
  ~ObjectStore();

  std::unique_ptr<InstanceBase> instance;
  std::unique_ptr<SessionBase> session;
  // Guards the action sets, the actions and every action's state, the
  // suggested bindings and the attachment: applications create, sync,
  // query and locate them from several threads. Taken once by each entry
  // function of the action system and by action-space location; never held
  // while another of these is called.
  std::mutex action_mutex;
  std::vector<std::unique_ptr<RuntimeObject>> action_sets;
  std::vector<std::unique_ptr<RuntimeObject>> actions;
  std::unordered_map<XrPath, std::vector<SuggestedBinding>> suggested_bindings;
  bool action_sets_attached = false;
  std::vector<XrActionSet> attached_action_sets;
  std::vector<std::unique_ptr<RuntimeObject>> debug_messengers;
  std::vector<std::unique_ptr<RuntimeObject>> hand_trackers;
};

// The process's store, constructed at library load.
ObjectStore& Store();

// Destroys everything the application left alive, in this order: hand
// trackers, the session (after Shutdown), actions, action sets, suggested
// bindings, attachment, debug messengers, the instance. Later-created objects
// of a kind go first. Handles and paths are left as they are.
void CleanupRuntimeState();

// Runs CleanupRuntimeState at library unload or process exit.
void CleanupRuntimeOnUnload();

}  // namespace tavrel
