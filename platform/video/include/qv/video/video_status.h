// Result codes of the video stand-in. The values follow the platform codes
// they stand in for, so a number in a log line reads the same on either side.
#pragma once

#include <cstdint>

namespace qv::video {

enum class VideoStatus : std::int32_t {
  kOk = 0,
  kWouldExceedAllocationThreshold = -6689,
  kInvalidPixelFormat = -6680,
  kAllocationFailed = -6662,
  kParameterSetNotAvailable = -12710,
  kPropertyNotSupported = -12900,
  kPropertyReadOnly = -12901,
  kInvalidArgument = -12902,
  kInvalidSession = -12903,
  kCouldNotCreateEncoder = -12908,
  kEncoderMalfunction = -12911,
  kFrameRefused = -12915,
};

// Short name for log lines ("ok", "invalid-argument", ...).
const char* VideoStatusName(VideoStatus status);

inline bool Succeeded(VideoStatus status) { return status == VideoStatus::kOk; }

}  // namespace qv::video
