// The HEVC NAL unit types the encoders sort their output by.
#pragma once

namespace qv::video {

inline bool IsHevcParameterSet(int type) { return type == 32 || type == 33 || type == 34; }  // VPS, SPS, PPS
inline bool IsHevcIrap(int type) { return type >= 16 && type <= 23; }  // BLA, IDR and CRA pictures

}  // namespace qv::video
