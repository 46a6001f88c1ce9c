/*
 * Tests four areas: runtime object store cleanup, the debug label stack, the instance event queue
 * and the debug name map. The recording types append their names to g_order from their
 * destructors, and the session also from Shutdown, so the order CleanupRuntimeState destroys
 * things in can be compared with a fixed list. Handles registered at construction are checked to
 * stop resolving once their objects are gone, and handle values keep growing after a cleanup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entry/object_store.h"
#include "entry/runtime.h"
#include "instance/debug_utils_messenger.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

// Points at the running test's vector; the recording destructors dereference it, so it must be set
// before any recording object is destroyed and cleared only after the last one is.
std::vector<std::string>* g_order = nullptr;

// Stand-ins for the kinds that later subsystems define; they record when
// they are destroyed.
class RecordingObject : public RuntimeObject {
 public:
  // Registering in the constructor makes the object reachable by handle, the same as the runtime's
  // own objects.
  RecordingObject(ObjectKind kind, std::string name) : RuntimeObject(kind), name_(std::move(name)) { RegisterHandle(); }
  ~RecordingObject() override { g_order->push_back(name_); }

 private:
  std::string name_;
};

class RecordingSession : public SessionBase {
 public:
  explicit RecordingSession(Instance* instance) : instance_(instance) {
    RegisterHandle();
    // The session links itself into the instance and unlinks in its destructor, so the instance is
    // never left pointing at a destroyed session.
    instance_->session = this;
  }
  ~RecordingSession() override {
    g_order->push_back("session");
    instance_->session = nullptr;
  }
  void Shutdown() override { g_order->push_back("session-shutdown"); }
  Instance* OwningInstance() const override { return instance_; }

 private:
  Instance* instance_;
};

class RecordingInstance : public Instance {
 public:
  RecordingInstance() : Instance(XR_MAKE_VERSION(1, 1, 0), {}) {}
  ~RecordingInstance() override { g_order->push_back("instance"); }
};

// Expected trace: hand trackers newest first (hand-2, hand-1), then the session is shut down
// before it is destroyed, then actions newest first, then action sets, and the instance last.
// Afterwards every other store field is emptied and the old instance handle no longer resolves.
TEST(ObjectStore, CleanupDestroysInFixedOrderNewestFirst) {
  std::vector<std::string> order;
  g_order = &order;
  ObjectStore& store = Store();
  auto recording_instance = std::make_unique<RecordingInstance>();
  // The raw pointer is taken before ownership moves into the store, so the session and the
  // messenger can be built against it.
  Instance* instance = recording_instance.get();
  store.instance = std::move(recording_instance);
  uint64_t instance_handle = store.instance->Handle();
  store.session = std::make_unique<RecordingSession>(instance);
  store.hand_trackers.push_back(std::make_unique<RecordingObject>(ObjectKind::HandTracker, "hand-1"));
  store.hand_trackers.push_back(std::make_unique<RecordingObject>(ObjectKind::HandTracker, "hand-2"));
  store.action_sets.push_back(std::make_unique<RecordingObject>(ObjectKind::ActionSetState, "set-1"));
  store.actions.push_back(std::make_unique<RecordingObject>(ObjectKind::ActionState, "action-1"));
  store.actions.push_back(std::make_unique<RecordingObject>(ObjectKind::ActionState, "action-2"));
  store.suggested_bindings[5].push_back({});
  store.action_sets_attached = true;
  store.attached_action_sets.push_back(XR_NULL_HANDLE);
  XrDebugUtilsMessengerCreateInfoEXT info{XR_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  store.debug_messengers.push_back(std::make_unique<DebugUtilsMessengerState>(instance, info));

  CleanupRuntimeState();

  EXPECT_EQ(order, (std::vector<std::string>{"hand-2", "hand-1", "session-shutdown", "session", "action-2",
                                             "action-1", "set-1", "instance"}));
  EXPECT_FALSE(store.instance);
  EXPECT_FALSE(store.session);
  EXPECT_TRUE(store.suggested_bindings.empty());
  EXPECT_FALSE(store.action_sets_attached);
  EXPECT_TRUE(store.attached_action_sets.empty());
  EXPECT_TRUE(store.debug_messengers.empty());
  EXPECT_EQ(Runtime::FromHandle<Instance>(instance_handle), nullptr);

  // Cleaning an empty store is harmless, and a new instance gets a new handle.
  CleanupRuntimeState();
  store.instance = std::make_unique<Instance>(XR_MAKE_VERSION(1, 0, 0), std::vector<std::string>{});
  // The handle counter is not reset by cleanup, so a new instance gets a larger value than the
  // destroyed one.
  EXPECT_GT(store.instance->Handle(), instance_handle);
  CleanupRuntimeState();
  g_order = nullptr;
}

TEST(DebugLabels, RegionsAndInsertedLabel) {
  DebugLabelState labels;
  labels.Insert("lonely");
  labels.BeginRegion("outer");  // clears the inserted label
  labels.BeginRegion("inner");
  labels.Insert("marker");
  EXPECT_EQ(labels.LabelsMostRecentFirst(), (std::vector<std::string>{"marker", "inner", "outer"}));
  // Ending the inner region also drops the marker inserted inside it, leaving only outer.
  labels.EndRegion();
  EXPECT_EQ(labels.LabelsMostRecentFirst(), (std::vector<std::string>{"outer"}));
  labels.EndRegion();
  labels.EndRegion();  // nothing left: still fine
  EXPECT_TRUE(labels.LabelsMostRecentFirst().empty());
}

// Four events are queued. Removing session_a drops only its two state-changed events and keeps its
// interaction profile event, so the polls return the profile event first and then session_b's
// READY, oldest first.
TEST(InstanceEvents, OldestFirstAndSessionStateEventsRemoved) {
  Instance instance(XR_MAKE_VERSION(1, 0, 0), {});
  auto session_a = Runtime::ToXrHandle<XrSession>(1001);
  auto session_b = Runtime::ToXrHandle<XrSession>(1002);
  auto push_state = [&](XrSession session, XrSessionState state) {
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    event->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    event->session = session;
    event->state = state;
    instance.PushEvent(buffer);
  };
  push_state(session_a, XR_SESSION_STATE_IDLE);
  XrEventDataBuffer profile{XR_TYPE_EVENT_DATA_BUFFER};
  auto* changed = reinterpret_cast<XrEventDataInteractionProfileChanged*>(&profile);
  changed->type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
  changed->session = session_a;
  instance.PushEvent(profile);
  push_state(session_b, XR_SESSION_STATE_READY);
  push_state(session_a, XR_SESSION_STATE_READY);

  instance.RemoveEventsForSession(session_a);

  XrEventDataBuffer out{XR_TYPE_EVENT_DATA_BUFFER};
  ASSERT_EQ(instance.PollEvent(&out), XR_SUCCESS);
  EXPECT_EQ(out.type, XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  // The polled event has next cleared to null.
  EXPECT_EQ(out.next, nullptr);
  ASSERT_EQ(instance.PollEvent(&out), XR_SUCCESS);
  EXPECT_EQ(out.type, XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED);
  EXPECT_EQ(reinterpret_cast<XrEventDataSessionStateChanged*>(&out)->session, session_b);
  EXPECT_EQ(instance.PollEvent(&out), XR_EVENT_UNAVAILABLE);
  // A null output pointer is a validation failure, checked after the queue has been drained.
  EXPECT_EQ(instance.PollEvent(nullptr), XR_ERROR_VALIDATION_FAILURE);
}

// Names are keyed by object type and handle together, and setting an empty name erases the entry.
// The key hash XORs the type with the handle shifted left by one; for handle 5 that is the session
// type value XOR 10.
TEST(InstanceDebugNames, SetEraseAndKeyHash) {
  Instance instance(XR_MAKE_VERSION(1, 0, 0), {});
  instance.SetDebugUtilsObjectName(XR_OBJECT_TYPE_INSTANCE, 7, "main");
  EXPECT_EQ(instance.GetDebugUtilsObjectName(XR_OBJECT_TYPE_INSTANCE, 7), "main");
  EXPECT_EQ(instance.GetDebugUtilsObjectName(XR_OBJECT_TYPE_SESSION, 7), "");
  instance.SetDebugUtilsObjectName(XR_OBJECT_TYPE_INSTANCE, 7, "");
  EXPECT_EQ(instance.GetDebugUtilsObjectName(XR_OBJECT_TYPE_INSTANCE, 7), "");
  Instance::DebugUtilsObjectKeyHash hash;
  EXPECT_EQ(hash({XR_OBJECT_TYPE_SESSION, 5}), static_cast<size_t>(XR_OBJECT_TYPE_SESSION) ^ (5u << 1));
}

}  // namespace
}  // namespace tavrel
