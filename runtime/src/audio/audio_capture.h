// In-process audio capture: a tap on what this very process plays, handed
// on as 16-bit blocks (the session forwards them to tav_audio_push). The
// process keeps playing normally. At most one tap per process; once
// started it runs until stopped or the process ends.
#pragma once

#include <cstdint>
#include <functional>

namespace tavrel {

// Called on the audio thread with interleaved samples; must not block long.
using KestAudioSink =
    std::function<void(const int16_t* samples, uint32_t frames, uint32_t sample_rate, uint16_t channels)>;

// Starts the tap, or returns true at once when it already runs. False for an
// empty sink or when no audio server answers or the tap cannot be opened;
// the reason goes to the diagnostics log. When the process has no playback
// stream yet the tap starts anyway and attaches as soon as one appears (and
// again whenever the process replaces its stream).
bool KestAudioCaptureStart(KestAudioSink sink);

// Stops and releases the tap; harmless when nothing runs.
void KestAudioCaptureStop();

bool KestAudioCaptureRunning();

// Replaces the monotonic clock (nanoseconds) used for the level window; null
// restores the steady clock. For tests of the once-a-second diagnostics.
void KestAudioCaptureSetClock(int64_t (*now_ns)());

}  // namespace tavrel
