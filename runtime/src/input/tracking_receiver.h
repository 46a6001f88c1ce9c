// The client's tracking as the streaming server library hands it over,
// turned into the runtime's TrackingSample: head pose, the left eye's field
// of view widened by the render scale, IPD, and both controllers.
#pragma once

#include <cstdint>
#include <mutex>

#include "input/dynamic_overfill.h"
#include "input/tracking_source.h"

struct TavTracking;
struct TavControllerOut;
struct TavTrackingRecord;

namespace tavrel {

class TrackingReceiver : public TrackingSource {
 public:
  // Starts the library's tracking reception (tav_tracking_start).
  TrackingReceiver();
  ~TrackingReceiver() override;
  TrackingReceiver(const TrackingReceiver&) = delete;
  TrackingReceiver& operator=(const TrackingReceiver&) = delete;

  bool IsReceiving() const override;
  bool GetPredictedPose(TrackingSample* sample) override;
  bool GetLatestPose(TrackingSample* sample) override;
  uint64_t GetTrackingSequence() const override;
  int64_t GetTrackingTimestamp() const override;
  double GetTrackingReceiveAgeMs() const override;
  uint64_t PacketsReceived() const override;
  size_t ReadSamplesSince(uint64_t after_number, HistorySample* out, size_t capacity, uint64_t* newest_number) override;

  // One received packet as a history sample at time_ns: an unusable head or
  // controller pose is left out (not tracked).
  static HistorySample SampleOf(const TavTrackingRecord& record, int64_t time_ns);

  // True when the head sample's numbers are all finite. The server library
  // refuses other samples; a pose the application sees as valid must be
  // finite even if one slipped through. fov holds the left eye's four tangents.
  static bool UsableHead(const float* position, const float* orientation, const float* fov, float ipd);

  // Converts the library's two controller records (left, right) into the
  // sample's controller fields. A controller whose pose is not finite, or
  // whose orientation is no rotation, is untracked; one near unit length is
  // made unit length. Velocities that are not finite stay zero.
  static void FillControllers(TrackingSample* sample, const TavControllerOut* controllers);

  // The left eye's field of view from its positive half-angle tangents (left,
  // right, up, down): widened by the render scale, plus the dynamic
  // extensions, as signed angles.
  static XrFovf WidenedFov(const float* tangents, float render_scale, const DynamicOverfill::Extensions& extra);

  // The streamed IPD within [kMinIpd, kMaxIpd] metres; 0 (none streamed)
  // stays 0. A clamped value is warned about, at most once per interval.
  static float ClampedIpd(float ipd);
  static constexpr float kMinIpd = 0.04f;
  static constexpr float kMaxIpd = 0.09f;

 private:
  bool Fetch(bool predicted, TrackingSample* sample);

  TavTracking* handle_ = nullptr;
  // The newest sample's metadata: written by the frame thread's fetch, read
  // by locate and end-frame calls on other threads.
  mutable std::mutex metadata_mutex_;
  uint64_t sequence_ = 0;
  int64_t timestamp_ = 0;
  double receive_age_ms_ = -1.0;
};

}  // namespace tavrel
