/*
 * Drives the runtime under test directly through the function pointers that its own
 * TavGetInstanceProcAddr hands out. CreateInstance always enables the Metal extension and fetches
 * the Metal graphics requirements, as OpenXR expects before xrCreateSession. That lets
 * CreateSession bind the command queue made in SetUp. Focus then begins the session and runs
 * frames until the runtime's Session object reports FOCUSED. Each action helper wraps one OpenXR
 * call, checks it through a gtest expectation and returns the filled struct or the result so tests
 * can inspect both. TearDown destroys the instance only if one was made, then calls
 * CleanupRuntimeState.
 */
#include "input_test_fixture.h"

#include <cstring>

#include "entry/dispatch_table.h"
#include "entry/object_store.h"
#include "entry/runtime.h"

namespace tavrel::testing {

// The name is resolved through TavGetInstanceProcAddr, and a failed lookup is a non-fatal failure
// tagged with the name. The returned pointer is null unless the call wrote one.
PFN_xrVoidFunction XrVoidFn(const char* name, XrInstance instance) {
  PFN_xrVoidFunction function = nullptr;
  EXPECT_EQ(TavGetInstanceProcAddr(instance, name, &function), XR_SUCCESS) << name;
  return function;
}

// Pastes the OpenXR name into both the PFN type and the looked-up string, e.g. QV_XR(GetSystem)
// becomes XrFn<PFN_xrGetSystem>("xrGetSystem"). No instance is passed, so XrFn's default
// XR_NULL_HANDLE is used, and every use of this macro relies on the name resolving without an
// instance.
#define QV_XR(name) XrFn<PFN_xr##name>("xr" #name)

// Both reads copy out the one scripted sample and always report success, so predicted and latest
// poses are always the same record.
bool ScriptedTracking::GetPredictedPose(TrackingSample* out) {
  *out = sample;
  return true;
}

// Same copy as GetPredictedPose: a test changes what both return only by writing to sample.
bool ScriptedTracking::GetLatestPose(TrackingSample* out) {
  *out = sample;
  return true;
}

void InputSessionTest::SetUp() {
  // The queue is made before any test body runs so CreateSession can bind it, and queue_ keeps it
  // for the fixture's lifetime.
  queue_ = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(qv::gpu::DefaultDevice()->NewCommandQueue());
}

void InputSessionTest::TearDown() {
  // Only an instance that was created is destroyed, through the runtime's own xrDestroyInstance.
  // CleanupRuntimeState runs even when no instance exists.
  if (instance_ != XR_NULL_HANDLE) QV_XR(DestroyInstance)(instance_);
  CleanupRuntimeState();
}

void InputSessionTest::CreateInstance(std::vector<const char*> extensions, XrVersion api) {
  // extensions is a by-value copy, so the Metal extension is appended without touching the
  // caller's list. Every instance thus enables XR_KHR_metal_enable, which the Metal binding in
  // CreateSession needs.
  extensions.push_back("XR_KHR_metal_enable");
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(info.applicationInfo.applicationName, "input-test");
  info.applicationInfo.apiVersion = api;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.data();
  // An ASSERT_* failure inside a void helper returns from this helper only. The test body keeps
  // running unless it checks for a fatal failure.
  ASSERT_EQ(QV_XR(CreateInstance)(&info, &instance_), XR_SUCCESS);
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  ASSERT_EQ(QV_XR(GetSystem)(instance_, &system_info, &system_), XR_SUCCESS);
  XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
  // The requirements are queried only to satisfy the call order OpenXR expects before session
  // creation; the struct is checked and then dropped.
  ASSERT_EQ(XrFn<PFN_xrGetMetalGraphicsRequirementsKHR>("xrGetMetalGraphicsRequirementsKHR", instance_)(
                instance_, system_, &requirements),
            XR_SUCCESS);
}

void InputSessionTest::CreateSession() {
  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  // The binding is chained through next and points at the queue made in SetUp; it lives on the
  // stack only for the duration of xrCreateSession.
  binding.commandQueue = queue_.get();
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  info.next = &binding;
  info.systemId = system_;
  ASSERT_EQ(QV_XR(CreateSession)(instance_, &info, &session_), XR_SUCCESS);
}

void InputSessionTest::Focus() {
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(QV_XR(BeginSession)(session_, &begin), XR_SUCCESS);
  // Runs up to six wait/begin/end frame rounds and stops as soon as the runtime's Session reports
  // FOCUSED. The state is read from the object directly, so no events are polled here and
  // state-change events are left for DrainEvents.
  for (int i = 0; i < 6 && SessionObject()->State() != XR_SESSION_STATE_FOCUSED; ++i) {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(QV_XR(WaitFrame)(session_, nullptr, &state), XR_SUCCESS);
    ASSERT_EQ(QV_XR(BeginFrame)(session_, nullptr), XR_SUCCESS);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    // The frame is ended at WaitFrame's predicted display time, with no layers because layerCount
    // stays zero.
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(QV_XR(EndFrame)(session_, &end), XR_SUCCESS);
  }
  // Fails this helper fatally if six frames were not enough to reach FOCUSED.
  ASSERT_EQ(SessionObject()->State(), XR_SESSION_STATE_FOCUSED);
}

XrPath InputSessionTest::Path(const char* text) {
  XrPath path = XR_NULL_PATH;
  // path starts as XR_NULL_PATH; on failure the expectation message names the text.
  EXPECT_EQ(QV_XR(StringToPath)(instance_, text, &path), XR_SUCCESS) << text;
  return path;
}

XrActionSet InputSessionTest::MakeActionSet(const char* name) {
  XrActionSetCreateInfo info{XR_TYPE_ACTION_SET_CREATE_INFO};
  // The same string fills both the internal and the localized name, so it must be valid for both
  // fields.
  std::strcpy(info.actionSetName, name);
  std::strcpy(info.localizedActionSetName, name);
  XrActionSet set = XR_NULL_HANDLE;
  EXPECT_EQ(QV_XR(CreateActionSet)(instance_, &info, &set), XR_SUCCESS);
  return set;
}

XrAction InputSessionTest::MakeAction(XrActionSet set, const char* name, XrActionType type,
                                      std::vector<XrPath> subactions) {
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, name);
  std::strcpy(info.localizedActionName, name);
  info.actionType = type;
  // subactions is a by-value copy whose buffer stays valid through xrCreateAction. An empty list
  // gives a count of 0.
  info.countSubactionPaths = static_cast<uint32_t>(subactions.size());
  info.subactionPaths = subactions.data();
  XrAction action = XR_NULL_HANDLE;
  EXPECT_EQ(QV_XR(CreateAction)(set, &info, &action), XR_SUCCESS);
  return action;
}

XrResult InputSessionTest::Suggest(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings) {
  std::vector<XrActionSuggestedBinding> list;
  // Each path string is converted with Path first, so a string that fails to convert reaches the
  // runtime as XR_NULL_PATH. The runtime's result is returned unchecked, for the test to compare.
  for (const auto& [action, path] : bindings) list.push_back({action, Path(path)});
  XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  suggested.interactionProfile = Path(profile);
  suggested.countSuggestedBindings = static_cast<uint32_t>(list.size());
  suggested.suggestedBindings = list.data();
  return QV_XR(SuggestInteractionProfileBindings)(instance_, &suggested);
}

XrResult InputSessionTest::Attach(std::vector<XrActionSet> sets) {
  XrSessionActionSetsAttachInfo info{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  info.countActionSets = static_cast<uint32_t>(sets.size());
  info.actionSets = sets.data();
  return QV_XR(AttachSessionActionSets)(session_, &info);
}

XrResult InputSessionTest::Sync(XrActionSet set) {
  XrActiveActionSet active{set, XR_NULL_PATH};
  XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
  // With no set the sync names no active sets (count 0, null array). Otherwise the one set is
  // synced with XR_NULL_PATH, which in OpenXR means all of its subaction paths.
  info.countActiveActionSets = set == XR_NULL_HANDLE ? 0 : 1;
  info.activeActionSets = set == XR_NULL_HANDLE ? nullptr : &active;
  return QV_XR(SyncActions)(session_, &info);
}

// expected lets a test assert a failing read. The state struct is returned either way, holding
// whatever the runtime left in it.
XrActionStateBoolean InputSessionTest::Boolean(XrAction action, XrPath subaction, XrResult expected) {
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = action;
  info.subactionPath = subaction;
  XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
  EXPECT_EQ(QV_XR(GetActionStateBoolean)(session_, &info, &state), expected);
  return state;
}

XrActionStateFloat InputSessionTest::Float(XrAction action, XrPath subaction, XrResult expected) {
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = action;
  info.subactionPath = subaction;
  XrActionStateFloat state{XR_TYPE_ACTION_STATE_FLOAT};
  EXPECT_EQ(QV_XR(GetActionStateFloat)(session_, &info, &state), expected);
  return state;
}

// Unlike Boolean and Float, vector and pose reads always expect XR_SUCCESS.
XrActionStateVector2f InputSessionTest::Vector(XrAction action, XrPath subaction) {
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = action;
  info.subactionPath = subaction;
  XrActionStateVector2f state{XR_TYPE_ACTION_STATE_VECTOR2F};
  EXPECT_EQ(QV_XR(GetActionStateVector2f)(session_, &info, &state), XR_SUCCESS);
  return state;
}

XrActionStatePose InputSessionTest::Pose(XrAction action, XrPath subaction) {
  XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO};
  info.action = action;
  info.subactionPath = subaction;
  XrActionStatePose state{XR_TYPE_ACTION_STATE_POSE};
  EXPECT_EQ(QV_XR(GetActionStatePose)(session_, &info, &state), XR_SUCCESS);
  return state;
}

std::string InputSessionTest::ProfileOf(const char* hand) {
  XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
  EXPECT_EQ(QV_XR(GetCurrentInteractionProfile)(session_, Path(hand), &state), XR_SUCCESS);
  // An empty string stands for no current profile. Otherwise the path is turned back into text
  // through the runtime singleton rather than xrPathToString.
  return state.interactionProfile == XR_NULL_PATH ? "" : Runtime::Get().GetPathString(state.interactionProfile);
}

// Gives tests the runtime's own object for session_, so they can read its state without events.
Session* InputSessionTest::SessionObject() const { return Runtime::FromHandle<Session>(session_); }

int InputSessionTest::DrainEvents(XrStructureType type) {
  int count = 0;
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  // Polls until xrPollEvent stops returning XR_SUCCESS, so every queued event of any type is
  // consumed. Only those of the given type are counted.
  while (QV_XR(PollEvent)(instance_, &event) == XR_SUCCESS) {
    if (event.type == type) ++count;
    // The buffer is reset each round so the next poll starts from a clean type and next.
    event = XrEventDataBuffer{XR_TYPE_EVENT_DATA_BUFFER};
  }
  return count;
}

}  // namespace tavrel::testing
