// The connected client's tracking source as the input state reaches it:
// attached while a client is connected, absent otherwise.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "input/input_diagnostics.h"
#include "input/tracking_source.h"

namespace tavrel {

// Set by the session's connection check; read by the frame thread (update,
// views) and by locate and action calls on any thread. The lock guards the
// pointer and is held across every call on the source, so that once a detach
// returns the source is no longer in use and its owner may destroy it.
class TrackingLink {
 public:
  struct FetchResult {
    bool attached = false;
    bool receiving = false;
    InputDiagnostics::SampleSource source = InputDiagnostics::SampleSource::None;
  };

  void Set(TrackingSource* source);
  bool IsAttached() const;
  // Fetches only while the source reports that samples arrive.
  FetchResult FetchWhileReceiving(TrackingSample* sample);
  // The predicted sample, else the latest.
  InputDiagnostics::SampleSource Fetch(TrackingSample* sample);
  // The source's tracking sequence; nothing while detached.
  std::optional<uint64_t> Sequence() const;
  int64_t Timestamp() const;
  double ReceiveAgeMs() const;
  // The source's samples not read before (since the last attach), oldest first.
  size_t ReadNewSamples(HistorySample* out, size_t capacity);

 private:
  InputDiagnostics::SampleSource FetchLocked(TrackingSample* sample);

  mutable std::mutex mutex_;
  TrackingSource* source_ = nullptr;
  uint64_t last_sample_number_ = 0;
};

}  // namespace tavrel
