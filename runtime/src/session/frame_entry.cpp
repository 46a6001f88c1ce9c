// Entry functions of the frame loop: each finds its session, then calls the
// session's frame loop.
#include "entry/dispatch_entry.h"
#include "entry/runtime.h"
#include "frame/frame_phase_stats.h"
#include "session/session.h"

namespace tavrel {
namespace {

// An unknown session handle gives HANDLE_INVALID. Any exception thrown from the frame loop is
// returned as RUNTIME_FAILURE.
XRAPI_ATTR XrResult XRAPI_CALL TavWaitFrame(XrSession handle, const XrFrameWaitInfo* info, XrFrameState* state) {
  // The phase timer is created before the try block, so its lifetime covers the handle lookup, the
  // frame-loop call and every early return.
  ScopedFramePhase timed(FramePhase::Wait);
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->Frames().WaitFrame(info, state);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavBeginFrame(XrSession handle, const XrFrameBeginInfo* info) {
  ScopedFramePhase timed(FramePhase::Begin);
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->Frames().BeginFrame(info);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavEndFrame(XrSession handle, const XrFrameEndInfo* info) {
  ScopedFramePhase timed(FramePhase::End);
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->Frames().EndFrame(info);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL TavLocateViews(XrSession handle, const XrViewLocateInfo* info, XrViewState* state,
                                              uint32_t capacity, uint32_t* count, XrView* views) {
  ScopedFramePhase timed(FramePhase::Locate);
  try {
    Session* session = Runtime::FromHandle<Session>(handle);
    if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
    return session->Frames().LocateViews(info, state, capacity, count, views);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

// Name-to-function table handed out through FrameDispatchEntries.
const DispatchEntry kEntries[] = {
    {"xrWaitFrame", AsVoidFunction(&TavWaitFrame), nullptr, false},
    {"xrBeginFrame", AsVoidFunction(&TavBeginFrame), nullptr, false},
    {"xrEndFrame", AsVoidFunction(&TavEndFrame), nullptr, false},
    {"xrLocateViews", AsVoidFunction(&TavLocateViews), nullptr, false},
};

}  // namespace

// The span refers to a static array, so it stays valid for the life of the process.
std::span<const DispatchEntry> FrameDispatchEntries() { return kEntries; }

}  // namespace tavrel
