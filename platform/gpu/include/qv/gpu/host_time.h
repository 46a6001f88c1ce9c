// The host clock that GPU start and end times are expressed in.
#pragma once

namespace qv::gpu {

// Seconds of the monotonic clock (the media clock of this platform).
double HostTimeSeconds();

}  // namespace qv::gpu
