/*
 * Wraps the current tracking source pointer behind a mutex that stays held across every call on
 * the source, so setting a new or null source waits for calls already in flight. Each fetch tries
 * the predicted sample, then the latest. ReadNewSamples remembers the number of the newest sample
 * it read, and that number is reset to zero whenever a source is set.
 */
#include "input/tracking_link.h"

namespace tavrel {

void TrackingLink::Set(TrackingSource* source) {
  std::lock_guard lock(mutex_);
  source_ = source;
  // A new source starts reading its samples from number zero.
  last_sample_number_ = 0;
}

bool TrackingLink::IsAttached() const {
  std::lock_guard lock(mutex_);
  return source_ != nullptr;
}

// Callers must already hold mutex_.
InputDiagnostics::SampleSource TrackingLink::FetchLocked(TrackingSample* sample) {
  if (source_ == nullptr) return InputDiagnostics::SampleSource::None;
  if (source_->GetPredictedPose(sample)) return InputDiagnostics::SampleSource::Predicted;
  if (source_->GetLatestPose(sample)) return InputDiagnostics::SampleSource::Latest;
  return InputDiagnostics::SampleSource::None;
}

TrackingLink::FetchResult TrackingLink::FetchWhileReceiving(TrackingSample* sample) {
  std::lock_guard lock(mutex_);
  FetchResult result;
  result.attached = source_ != nullptr;
  result.receiving = result.attached && source_->IsReceiving();
  if (result.receiving) result.source = FetchLocked(sample);
  return result;
}

InputDiagnostics::SampleSource TrackingLink::Fetch(TrackingSample* sample) {
  std::lock_guard lock(mutex_);
  return FetchLocked(sample);
}

std::optional<uint64_t> TrackingLink::Sequence() const {
  std::lock_guard lock(mutex_);
  if (source_ == nullptr) return std::nullopt;
  return source_->GetTrackingSequence();
}

int64_t TrackingLink::Timestamp() const {
  std::lock_guard lock(mutex_);
  return source_ ? source_->GetTrackingTimestamp() : 0;
}

size_t TrackingLink::ReadNewSamples(HistorySample* out, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (source_ == nullptr) return 0;
  uint64_t newest = last_sample_number_;
  const size_t count = source_->ReadSamplesSince(last_sample_number_, out, capacity, &newest);
  // The remembered number advances only when samples arrived, so an empty read keeps the old
  // position.
  if (count > 0) last_sample_number_ = newest;
  return count;
}

double TrackingLink::ReceiveAgeMs() const {
  std::lock_guard lock(mutex_);
  // -1 is returned while detached.
  return source_ ? source_->GetTrackingReceiveAgeMs() : -1.0;
}

}  // namespace tavrel
