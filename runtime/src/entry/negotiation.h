// The loader negotiation, checked and answered without side effects on failure.
#pragma once

#include <openxr_compat.h>

namespace tavrel {

XrResult NegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loader_info,
                                         XrNegotiateRuntimeRequest* runtime_request);

}  // namespace tavrel
