/*
 * Maps each VideoStatus to a fixed lowercase, hyphenated name.
 */
#include "qv/video/video_status.h"

namespace qv::video {

const char* VideoStatusName(VideoStatus status) {
  switch (status) {
    case VideoStatus::kOk: return "ok";
    case VideoStatus::kWouldExceedAllocationThreshold: return "would-exceed-allocation-threshold";
    case VideoStatus::kInvalidPixelFormat: return "invalid-pixel-format";
    case VideoStatus::kAllocationFailed: return "allocation-failed";
    case VideoStatus::kParameterSetNotAvailable: return "parameter-set-not-available";
    case VideoStatus::kPropertyNotSupported: return "property-not-supported";
    case VideoStatus::kPropertyReadOnly: return "property-read-only";
    case VideoStatus::kInvalidArgument: return "invalid-argument";
    case VideoStatus::kInvalidSession: return "invalid-session";
    case VideoStatus::kCouldNotCreateEncoder: return "could-not-create-encoder";
    case VideoStatus::kEncoderMalfunction: return "encoder-malfunction";
    case VideoStatus::kFrameRefused: return "frame-refused";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  // Because the switch has no default, compilers that check switch coverage can flag an enumerator
  // that has no case.
  return "unknown";
}

}  // namespace qv::video
