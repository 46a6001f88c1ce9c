/*
 * Bridges the tav tracking server's C interface into tracking samples and history samples. Fetch
 * reads a predicted or latest head pose and rejects non-finite values or an orientation that
 * MakeUnitOrientation refuses. It then widens the field of view by the render scale and the
 * process-wide dynamic overfill, clamps the IPD, stores the server's packet metadata under its own
 * lock and maps the two controllers. ReadSamplesSince converts up to 32 buffered records into
 * history samples on the steady clock. State shared by the whole process (overfill, controller
 * wire log, IPD warning) lives in function-local statics, each guarded by its own mutex, so every
 * receiver shares it.
 */
#include "input/tracking_receiver.h"

#include <tav/tav_server.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "input/pose_age_meter.h"
#include "input/controller_wire_log.h"
#include "input/diag_throttle.h"
#include "input/unit_orientation.h"

namespace tavrel {
namespace {

float RenderScale() {
  // The scale is read once per process; a non-finite or non-positive value falls back to 1.
  static const float scale = [] {
    float s = tav_fov_render_scale();
    return (std::isfinite(s) && s > 0.0f) ? s : 1.0f;
  }();
  return scale;
}

// The widening follows the head across receivers, for the life of the process.
struct ProcessOverfill {
  std::mutex mutex;
  DynamicOverfill overfill{DynamicOverfill::HorizonFromEnvironment()};
};

ProcessOverfill& Overfill() {
  static ProcessOverfill overfill;
  return overfill;
}

// The runtime's steady clock in nanoseconds, the same clock the history samples use.
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FillHead(TrackingSample* sample, const float* position, const float* orientation, const float* fov,
              float ipd) {
  *sample = TrackingSample{};
  sample->head_position = {position[0], position[1], position[2]};
  sample->head_orientation = {orientation[0], orientation[1], orientation[2], orientation[3]};
  const float s = RenderScale();
  DynamicOverfill::Extensions extra;
  ProcessOverfill& process = Overfill();
  // The overfill is updated only when it is enabled; otherwise extra stays default-constructed.
  if (process.overfill.Enabled()) {
    std::lock_guard lock(process.mutex);
    extra = process.overfill.Update(sample->head_orientation, SteadyNowNs());
  }
  sample->fov = TrackingReceiver::WidenedFov(fov, s, extra);
  sample->ipd = ipd;
  // The line is printed once per process, on the first fetch with a positive IPD.
  static std::once_flag printed;
  if (ipd > 0.0f) {
    std::call_once(printed, [&] {
      std::printf(
          "[ServerBuild] kest-vr2-fovue: overfill %.3f applied to UE fov (signed rad): L angleL/R/U/D=(%.3f,%.3f,%.3f,"
          "%.3f) ipd=%.4fm\n",
          s, sample->fov.angleLeft, sample->fov.angleRight, sample->fov.angleUp, sample->fov.angleDown, ipd);
    });
  }
}

// The controller diagnostics follow the controllers across receivers; the
// pose calls may come from the frame thread and from locate calls at once.
struct ProcessWireLog {
  std::mutex mutex;
  ControllerWireLog log{BackgroundDiagSink()};
};

ProcessWireLog& WireLog() {
  static ProcessWireLog wire_log;
  return wire_log;
}

// The clamped-IPD warning is said at most once per interval, whichever
// receiver and thread fetch the sample.
struct ProcessIpdWarning {
  std::mutex mutex;
  IntervalThrottle throttle{10'000'000'000LL};
};

ProcessIpdWarning& IpdWarning() {
  static ProcessIpdWarning warning;
  return warning;
}

// Maps a byte to an axis value: 128 gives 0, 255 gives 1, 1 gives -1, and 0 gives about -1.008.
float AxisFromByte(uint8_t value) { return (static_cast<float>(value) - 128.0f) / 127.0f; }

bool AllFinite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

// The handle may be null, and every method checks it before use.
TrackingReceiver::TrackingReceiver() : handle_(tav_tracking_start()) {}

TrackingReceiver::~TrackingReceiver() {
  if (handle_ != nullptr) {
    tav_tracking_stop(handle_);
    handle_ = nullptr;
  }
}

// Reads the latest pose into scratch buffers that are thrown away; only whether a pose exists is
// used.
bool TrackingReceiver::IsReceiving() const {
  if (handle_ == nullptr) return false;
  float position[3], orientation[4], fov[8], ipd = 0.0f;
  return tav_tracking_latest(handle_, position, orientation, fov, &ipd) != 0;
}

bool TrackingReceiver::UsableHead(const float* position, const float* orientation, const float* fov, float ipd) {
  // Of the eight fov floats, only the four tangents that WidenedFov reads are checked.
  return AllFinite(position, 3) && AllFinite(orientation, 4) && AllFinite(fov, 4) && std::isfinite(ipd);
}

float TrackingReceiver::ClampedIpd(float ipd) {
  // Zero passes through unclamped. Any other value is clamped to [kMinIpd, kMaxIpd], with a
  // warning at most once every 10 s.
  if (ipd == 0.0f) return 0.0f;
  const float clamped = std::clamp(ipd, kMinIpd, kMaxIpd);
  if (clamped != ipd) {
    ProcessIpdWarning& warning = IpdWarning();
    std::lock_guard lock(warning.mutex);
    if (warning.throttle.Due(SteadyNowNs())) {
      spdlog::warn("Tavrel: headset IPD {:.4f} m is outside {:.2f}..{:.2f} m; using {:.4f} m", ipd, kMinIpd, kMaxIpd,
                   clamped);
    }
  }
  return clamped;
}

XrFovf TrackingReceiver::WidenedFov(const float* tangents, float render_scale,
                                    const DynamicOverfill::Extensions& extra) {
  // The tangents run left, right, up, down. Left and down are negated, so positive tangents give
  // negative angles there. With tangent 1, scale 1 and no extra, the right angle is atan(1) ≈
  // 0.785 rad and the left is -0.785 rad.
  return XrFovf{-(extra.left + std::atan(render_scale * tangents[0])),
                extra.right + std::atan(render_scale * tangents[1]),
                extra.up + std::atan(render_scale * tangents[2]),
                -(extra.down + std::atan(render_scale * tangents[3]))};
}

bool TrackingReceiver::GetPredictedPose(TrackingSample* sample) { return Fetch(true, sample); }
bool TrackingReceiver::GetLatestPose(TrackingSample* sample) { return Fetch(false, sample); }

bool TrackingReceiver::Fetch(bool predicted, TrackingSample* sample) {
  if (handle_ == nullptr || sample == nullptr) return false;
  float position[3] = {0, 0, 0}, orientation[4] = {0, 0, 0, 1}, fov[8] = {}, ipd = 0.0f;
  int32_t produced = predicted ? tav_tracking_predicted(handle_, position, orientation, fov, &ipd)
                               : tav_tracking_latest(handle_, position, orientation, fov, &ipd);
  // All checks pass before FillHead writes anything, so a rejected fetch leaves the sample as it
  // was.
  if (produced == 0 || !UsableHead(position, orientation, fov, ipd) || !MakeUnitOrientation(orientation)) return false;
  FillHead(sample, position, orientation, fov, ClampedIpd(ipd));
  uint64_t packets = 0;
  int64_t newest = 0;
  double age = -1.0;
  {
    std::lock_guard lock(metadata_mutex_);
    // If the metadata call fails, the previous sequence and timestamp stay and are copied into the
    // sample.
    if (tav_tracking_metadata(handle_, &packets, &newest, &age) != 0) {
      sequence_ = packets;
      timestamp_ = newest;
      receive_age_ms_ = age;
      if (PoseAgeMeter& meter = ProcessPoseAgeMeter(); age >= 0.0 && meter.Enabled()) {
        // The receive time is rebuilt as the current time minus the age, converted from
        // milliseconds to nanoseconds.
        meter.NoteTrackingSample(newest, SteadyNowNs() - static_cast<int64_t>(age * 1e6));
      }
    }
    sample->sequence = sequence_;
    sample->timestamp = timestamp_;
  }
  // The array is zero-initialised, so any entry the call leaves unwritten reads as disconnected
  // (flag bit 0x1 clear).
  TavControllerOut controllers[2]{};
  tav_tracking_controllers(handle_, controllers);
  FillControllers(sample, controllers);
  return true;
}

uint64_t TrackingReceiver::GetTrackingSequence() const {
  std::lock_guard lock(metadata_mutex_);
  return sequence_;
}

int64_t TrackingReceiver::GetTrackingTimestamp() const {
  std::lock_guard lock(metadata_mutex_);
  return timestamp_;
}

double TrackingReceiver::GetTrackingReceiveAgeMs() const {
  std::lock_guard lock(metadata_mutex_);
  return receive_age_ms_;
}

HistorySample TrackingReceiver::SampleOf(const TavTrackingRecord& record, int64_t time_ns) {
  HistorySample s;
  s.time_ns = time_ns;
  const auto velocity = [](const float* v) {
    return AllFinite(v, 3) ? XrVector3f{v[0], v[1], v[2]} : XrVector3f{0, 0, 0};
  };
  float orientation[4] = {record.orientation[0], record.orientation[1], record.orientation[2], record.orientation[3]};
  // The head counts as tracked only if the position is finite and the orientation is accepted;
  // non-finite velocities become zero.
  if (AllFinite(record.position, 3) && MakeUnitOrientation(orientation)) {
    s.head.pose = {{orientation[0], orientation[1], orientation[2], orientation[3]},
                   {record.position[0], record.position[1], record.position[2]}};
    s.head.angular_velocity = velocity(record.angular_velocity);
    s.head.linear_velocity = velocity(record.linear_velocity);
    s.head.has_pose = s.head.orientation_tracked = s.head.position_tracked = true;
  }
  for (int hand = 0; hand < 2; ++hand) {
    const TavControllerOut& in = record.controllers[hand];
    float q[4] = {in.orientation[0], in.orientation[1], in.orientation[2], in.orientation[3]};
    // A controller needs flag bits 0x1 and 0x2 plus a usable pose; position_tracked follows bit
    // 0x4. extra holds linear velocity in [0..2] and angular velocity in [3..5].
    const bool tracked = (in.flags & 0x1) != 0 && (in.flags & 0x2) != 0 && AllFinite(in.position, 3) &&
                         MakeUnitOrientation(q);
    if (!tracked) continue;
    TrackedPose& out = s.controllers[hand];
    out.pose = {{q[0], q[1], q[2], q[3]}, {in.position[0], in.position[1], in.position[2]}};
    out.linear_velocity = velocity(in.extra);
    out.angular_velocity = velocity(in.extra + 3);
    out.has_pose = out.orientation_tracked = true;
    out.position_tracked = (in.flags & 0x4) != 0;
  }
  return s;
}

size_t TrackingReceiver::ReadSamplesSince(uint64_t after_number, HistorySample* out, size_t capacity,
                                          uint64_t* newest_number) {
  // At most 32 records are read per call, whatever the capacity.
  if (handle_ == nullptr || out == nullptr || capacity == 0) return 0;
  TavTrackingRecord records[32];
  const uint32_t count = tav_tracking_records_since(handle_, after_number, records,
                                                    static_cast<uint32_t>(std::min<size_t>(capacity, 32)));
  if (count == 0) return 0;
  // The headset's stamps onto the steady clock by the newest sample's pair
  // of stamps, as the pose ages are measured.
  const TavTrackingRecord& last = records[count - 1];
  // Every record shares the newest record's offset. For example, received 5000 with stamp 1000
  // gives an offset of 4000, so a record stamped 900 lands at 4900.
  const int64_t offset = last.received_ns - last.timestamp_ns;
  for (uint32_t i = 0; i < count; ++i) out[i] = SampleOf(records[i], records[i].timestamp_ns + offset);
  if (newest_number != nullptr) *newest_number = last.number;
  return count;
}

// Queries the server directly instead of the cached sequence.
uint64_t TrackingReceiver::PacketsReceived() const {
  uint64_t packets = 0;
  int64_t newest = 0;
  double age = -1.0;
  if (handle_ == nullptr || tav_tracking_metadata(handle_, &packets, &newest, &age) == 0) return 0;
  return packets;
}

void TrackingReceiver::FillControllers(TrackingSample* sample, const TavControllerOut* controllers) {
  static std::once_flag mapped;
  // Announced once per process.
  std::call_once(mapped, [] { BackgroundDiagSink()("kest-st3-ctrl-bridge", "controller FFI mapping active"); });
  {
    ProcessWireLog& wire = WireLog();
    std::lock_guard lock(wire.mutex);
    wire.log.Note(controllers, SteadyNowNs());
  }
  for (int hand = 0; hand < 2; ++hand) {
    const TavControllerOut& in = controllers[hand];
    // A connected but untracked controller keeps the pose reset by FillHead and still reports its
    // inputs.
    if ((in.flags & 0x1) == 0) continue;  // a disconnected controller leaves its fields zero
    const bool right = hand == 1;
    float orientation[4] = {in.orientation[0], in.orientation[1], in.orientation[2], in.orientation[3]};
    const bool tracked = (in.flags & 0x2) != 0 && AllFinite(in.position, 3) && MakeUnitOrientation(orientation);
    ControllerSample& out = sample->controllers[hand];
    if (tracked) {
      out.pose.position = {in.position[0], in.position[1], in.position[2]};
      out.pose.orientation = {orientation[0], orientation[1], orientation[2], orientation[3]};
    }
    // Velocities are written only when all six values are finite.
    if (AllFinite(in.extra, 6)) {
      out.linear_velocity = {in.extra[0], in.extra[1], in.extra[2]};
      out.angular_velocity = {in.extra[3], in.extra[4], in.extra[5]};
    }
    // Trigger and grip bytes 0..255 map to 0..1.
    out.trigger = static_cast<float>(in.trigger) / 255.0f;
    out.grip = static_cast<float>(in.grip) / 255.0f;
    out.thumbstick_x = AxisFromByte(in.thumbstick_x);
    out.thumbstick_y = AxisFromByte(in.thumbstick_y);
    out.touch_bits = in.extra_byte;
    // Button slots map by side: 0 to A or X, 1 to B or Y, 2 to menu, 3 to the thumbstick click.
    if (in.buttons[0]) sample->buttons |= right ? kButtonA : kButtonX;
    if (in.buttons[1]) sample->buttons |= right ? kButtonB : kButtonY;
    if (in.buttons[2]) sample->buttons |= kButtonMenu;
    if (in.buttons[3]) sample->buttons |= right ? kButtonRightThumbstick : kButtonLeftThumbstick;
    sample->flags |= right ? kRightConnected : kLeftConnected;
    if (tracked) sample->flags |= right ? kRightTracked : kLeftTracked;
    if (in.flags & 0x4) sample->flags |= right ? kRightPositionFresh : kLeftPositionFresh;
  }
}

}  // namespace tavrel
