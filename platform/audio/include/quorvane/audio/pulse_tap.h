// A copy of what a process (or the whole machine) plays, taken from the
// PulseAudio server without disturbing playback.
//
// A per-process tap is a monitor stream on the process's sink input: the
// server hands us the same samples it mixes into the sink, so the process
// keeps playing normally. A global tap records the default sink's monitor
// source. Samples arrive as interleaved float32 blocks on PulseAudio's own
// thread through the callback given at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qv::audio {

struct TapFormat {
  uint32_t sample_rate = 48000;
  uint16_t channels = 2;
};

// samples: interleaved float32, sample_count = frames * format.channels.
using TapBlockCallback =
    std::function<void(const float* samples, size_t sample_count, const TapFormat& format)>;

enum class TapError {
  None,
  ServerUnreachable,   // no PulseAudio server answered
  ProcessNotPlaying,   // no sink input carries the process id
  NoDefaultSink,       // the server has no default sink (global tap)
  StreamFailed,        // the record stream could not be set up
};

const char* TapErrorText(TapError error);

class PulseTap {
 public:
  // Start a tap; on failure returns null and fills error/detail.
  static std::unique_ptr<PulseTap> ForProcess(pid_t pid, TapBlockCallback callback,
                                              TapError* error, std::string* detail = nullptr);
  static std::unique_ptr<PulseTap> Global(TapBlockCallback callback, TapError* error,
                                          std::string* detail = nullptr);

  ~PulseTap();  // stops the stream and joins PulseAudio's thread
  PulseTap(const PulseTap&) = delete;
  PulseTap& operator=(const PulseTap&) = delete;

  const TapFormat& Format() const;
  // False once the server ended the stream (for example the process closed
  // its playback stream, or the server went away).
  bool IsRunning() const;
  // The sink input being monitored; -1 for a global tap.
  int64_t SinkInputIndex() const;

  struct Impl;

 private:
  explicit PulseTap(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::audio
