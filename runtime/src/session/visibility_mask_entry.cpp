// xrGetVisibilityMaskKHR. The stream carries every pixel of each eye's field
// of view (foveation warps the picture but hides no part of it), so every
// mask is empty.
#include "entry/dispatch_entry.h"
#include "entry/runtime.h"
#include "instance/instance.h"
#include "instance/view_configuration.h"
#include "session/session.h"

namespace tavrel {
namespace {

// True only for the three mask types the extension defines; any other value fails validation in
// GetVisibilityMask rather than getting an empty mask.
bool IsMaskType(XrVisibilityMaskTypeKHR type) {
  return type == XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR ||
         type == XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR || type == XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR;
}

// The checks run in order: session handle, then the output struct and mask type, then the view
// configuration type, then the view index. Only when all of them pass are the counts written.
XrResult GetVisibilityMask(XrSession handle, XrViewConfigurationType view_type, uint32_t view_index,
                           XrVisibilityMaskTypeKHR mask_type, XrVisibilityMaskKHR* mask) {
  Session* session = Runtime::FromHandle<Session>(handle);
  if (session == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (mask == nullptr || mask->type != XR_TYPE_VISIBILITY_MASK_KHR || !IsMaskType(mask_type)) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (XrResult r = session->OwningInstance()->CheckViewConfigurationType(view_type); XR_FAILED(r)) return r;
  // The index is checked against the view count of KestMonoView(), whatever view_type was passed.
  if (view_index >= ViewCount(KestMonoView())) return XR_ERROR_VALIDATION_FAILURE;
  // Zero counts answer both the size query and the fill call, so the caller's vertex and index
  // arrays are never written.
  mask->vertexCountOutput = 0;
  mask->indexCountOutput = 0;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL TavGetVisibilityMaskKHR(XrSession session, XrViewConfigurationType view_type,
                                                       uint32_t view_index, XrVisibilityMaskTypeKHR mask_type,
                                                       XrVisibilityMaskKHR* mask) {
  // Any exception is turned into XR_ERROR_RUNTIME_FAILURE, so none propagates out through the C
  // entry point.
  try {
    return GetVisibilityMask(session, view_type, view_index, mask_type, mask);
  } catch (...) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

const DispatchEntry kEntries[] = {
    {"xrGetVisibilityMaskKHR", AsVoidFunction(&TavGetVisibilityMaskKHR), XR_KHR_VISIBILITY_MASK_EXTENSION_NAME,
     false},
};

}  // namespace

std::span<const DispatchEntry> VisibilityMaskDispatchEntries() { return kEntries; }

}  // namespace tavrel
