// C-callable tracking functions: a handle owns one receiver, its state and
// its prediction ring.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "tav/tav_server.h"
#include "tracking/lazy_cam.h"
#include "tracking/prediction.h"
#include "tracking/tracking_config.h"
#include "tracking/tracking_receiver.h"
#include "tracking/tracking_state.h"

using namespace tavsrv;

// These checks let controller records be copied byte for byte into TavControllerOut. Both types
// must have the same size, and buttons and extra_byte must sit at the same offsets. A layout
// change in either struct then fails the build instead of shifting fields seen by C callers.
static_assert(sizeof(TavControllerOut) == sizeof(protocol::ControllerRecord));
static_assert(offsetof(TavControllerOut, buttons) == offsetof(protocol::ControllerRecord, buttons));
static_assert(offsetof(TavControllerOut, extra_byte) == offsetof(protocol::ControllerRecord, extra_byte));

// The opaque handle given to C callers. Members are destroyed in reverse order, so the receiver is
// torn down before the ring and before this handle's reference to the shared state.
struct TavTracking {
  tracking::PredictRing ring;
  // Shared with the receiver at start, so the receiver's thread fills the same state that the read
  // functions below sample.
  std::shared_ptr<tracking::TrackingState> state = std::make_shared<tracking::TrackingState>();
  tracking::TrackingReceiver receiver;
};

namespace {

// The age passed to TrackingState::sampled when pose interpolation is enabled. When it is off, the
// latest packet is used unchanged.
constexpr auto kInterpolationAge = std::chrono::milliseconds(7);
// A prediction log line is written on each call whose counter value, before the increment, is a
// multiple of 90.
constexpr uint32_t kPredictLogEvery = 90;

// Returns an empty optional when the state yields no packet. Every caller then returns 0 and
// leaves its outputs untouched.
std::optional<protocol::TrackingPacket> sample(const TavTracking& t) {
  return tracking::pose_interp_enabled() ? t.state->sampled(kInterpolationAge) : t.state->latest();
}

// Copies the head position and the four orientation components in packet order. No normalisation
// is done here.
tracking::Pose head_pose(const protocol::TrackingPacket& p) {
  tracking::Pose pose;
  pose.position = {p.head_position[0], p.head_position[1], p.head_position[2]};
  pose.orientation = {p.head_orientation[0], p.head_orientation[1], p.head_orientation[2], p.head_orientation[3]};
  return pose;
}

// Either output may be null, and that part is then skipped. A non-null position needs room for 3
// floats and a non-null orientation for 4.
void write_pose(const tracking::Pose& pose, float* position, float* orientation) {
  if (position != nullptr)
    for (int i = 0; i < 3; ++i) position[i] = pose.position[i];
  if (orientation != nullptr)
    for (int i = 0; i < 4; ++i) orientation[i] = pose.orientation[i];
}

// The fov buffer receives the left eye's values first, then the right eye's starting at index 4. A
// non-null buffer must hold both sets.
void write_view(const protocol::TrackingPacket& p, float* fov, float* ipd) {
  if (fov != nullptr) {
    std::memcpy(fov, p.left_fov, sizeof(p.left_fov));
    std::memcpy(fov + 4, p.right_fov, sizeof(p.right_fov));
  }
  if (ipd != nullptr) *ipd = p.ipd_m;
}

glm::vec3 vec3_of(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// Runs under ring.mutex, taken by the predicted path. pkt_dt is the gap between the two newest
// ring timestamps converted from ns to ms, e.g. 11,111,111 ns gives 11.1 ms. It is -1 with fewer
// than two entries. The horizons print in whole milliseconds because of integer division.
void log_prediction(TavTracking& t, const protocol::TrackingPacket& p, bool fallback, float v_lin, float v_body,
                    float omega) {
  const auto& entries = t.ring.entries;
  const double pkt_dt = entries.size() >= 2
                            ? double(entries[entries.size() - 1].timestamp - entries[entries.size() - 2].timestamp) / 1e6
                            : -1.0;
  diag::diag_log(fmt::format(
      "[Server] kest-3c-iii predict: rot={}ms pos={}ms v_lin={:.2f}m/s v_body={:.2f}m/s omega={:.2f}rad/s{} "
      "stale_calls={} ring={} pkt_dt={:.1f}ms raw_ang=({:.2f},{:.2f},{:.2f}) ts={} state={}",
      t.ring.rotation_horizon_ns / 1'000'000, t.ring.position_horizon_ns / 1'000'000, v_lin, v_body, omega,
      fallback ? " [fallback=latest]" : "", t.ring.stale_calls, entries.size(), pkt_dt, p.angular_velocity[0],
      p.angular_velocity[1], p.angular_velocity[2], p.timestamp_ns, static_cast<const void*>(t.state.get())));
}

}  // namespace

// Reads both horizons from the environment and stores them in nanoseconds. It then starts the
// receiver on the shared state and hands ownership to the caller, who must later pass the handle
// to tav_tracking_stop.
extern "C" TavTracking* tav_tracking_start(void) {
  try {
    auto tracking = std::make_unique<TavTracking>();
    const int rot_ms = tracking::rotation_horizon_ms_from_env();
    const int pos_ms = tracking::position_horizon_ms_from_env();
    diag::say(fmt::format("[ServerBuild] kest-3c-iii-splitpredict rot={}ms pos={}ms (KEST_PREDICT_MS / "
                          "KEST_PREDICT_POS_MS, 0=off)",
                          rot_ms, pos_ms));
    // Widening to 64 bits before multiplying keeps large values from overflowing int: 3000 ms
    // would exceed a 32-bit int once multiplied by 1,000,000.
    tracking->ring.rotation_horizon_ns = int64_t{rot_ms} * 1'000'000;
    tracking->ring.position_horizon_ns = int64_t{pos_ms} * 1'000'000;
    tracking->receiver = tracking::spawn_receiver(tracking->state);
    return tracking.release();
  } catch (const std::exception& e) {
    // Out of memory or no thread: the contract says never null, so this cannot be honoured.
    diag::complain(fmt::format("[Server] tracking: start failed: {}", e.what()));
    std::terminate();
  }
}

// Deleting null does nothing. The handle must not be used after this call.
extern "C" void tav_tracking_stop(TavTracking* tracking) {
  delete tracking;  // the receiver's destructor joins its thread
}

// Returns 1 and writes the lazycam-filtered head pose, plus fov and ipd taken unfiltered from the
// same packet. It returns 0 for a null handle or no packet, writing nothing.
static int32_t tav_tracking_latest_impl(TavTracking* tracking, float* position, float* orientation, float* fov,
                                       float* ipd) {
  if (tracking == nullptr) return 0;
  const auto packet = sample(*tracking);
  if (!packet) return 0;
  write_pose(tracking::lazycam_apply(head_pose(*packet)), position, orientation);
  write_view(*packet, fov, ipd);
  return 1;
}

// Samples and filters like the latest path, then decides under the ring lock whether to
// extrapolate. Horizons go to extrapolate in seconds, e.g. 20,000,000 ns becomes 0.02 s, with
// rotation and position predicted over separate spans. fov and ipd are written before the lock.
static int32_t tav_tracking_predicted_impl(TavTracking* tracking, float* position, float* orientation, float* fov,
                                          float* ipd) {
  if (tracking == nullptr) return 0;
  const auto packet = sample(*tracking);
  if (!packet) return 0;
  const tracking::Pose filtered = tracking::lazycam_apply(head_pose(*packet));
  write_view(*packet, fov, ipd);
  const tracking::NeckModel& neck = tracking::neck_model_settings();

  // One lock covers note_call, the extrapolation, the counter and the log line. Concurrent
  // predicted calls on one handle therefore run one at a time, and the logger reads a consistent
  // ring.
  std::lock_guard lock(tracking->ring.mutex);
  // A true result is logged as fallback=latest. The output then stays the filtered pose, with no
  // extrapolation and zero speeds in the log.
  const bool fallback = tracking->ring.note_call(packet->timestamp_ns, filtered);
  tracking::Pose out = filtered;
  float v_lin = 0.0f, v_body = 0.0f, omega = 0.0f;
  if (!fallback) {
    const glm::vec3 w = vec3_of(packet->angular_velocity);
    const glm::vec3 v = vec3_of(packet->linear_velocity);
    const auto predicted = tracking::extrapolate(filtered, w, v, float(tracking->ring.rotation_horizon_ns) / 1e9f,
                                                 float(tracking->ring.position_horizon_ns) / 1e9f, neck);
    out = predicted.pose;
    v_lin = glm::length(v);
    v_body = predicted.pivot_speed;
    omega = glm::length(w);
  }
  // Post-increment: the first call, with counter value 0, logs, and every 90th call after it logs
  // again.
  if (tracking->ring.call_counter++ % kPredictLogEvery == 0)
    log_prediction(*tracking, *packet, fallback, v_lin, v_body, omega);
  write_pose(out, position, orientation);
  return 1;
}

// Returns 0 until at least one packet has been counted, so outputs are written only once data
// exists. Each output pointer is optional.
static int32_t tav_tracking_metadata_impl(TavTracking* tracking, uint64_t* packets, int64_t* newest_timestamp_ns,
                                         double* age_ms) {
  if (tracking == nullptr) return 0;
  const tracking::TrackingMetadata m = tracking->state->metadata();
  if (m.packets == 0) return 0;
  if (packets != nullptr) *packets = m.packets;
  if (newest_timestamp_ns != nullptr) *newest_timestamp_ns = m.newest_timestamp;
  if (age_ms != nullptr) *age_ms = m.age_ms;
  return 1;
}

// When out_two is non-null, both records are always written. With no packet they hold the defaults
// and the function returns 0. Otherwise only the payload bytes are copied and the padding is
// zeroed, so nothing else reaches the caller.
static int32_t tav_tracking_controllers_impl(TavTracking* tracking, TavControllerOut* out_two) {
  if (out_two == nullptr) return 0;
  // Controllers always come from the newest packet and are never interpolated.
  const auto packet = tracking != nullptr ? tracking->state->latest() : std::nullopt;
  for (int hand = 0; hand < 2; ++hand) {
    protocol::ControllerRecord record;  // the default: all zero, orientation w = 1
    if (packet) {
      std::memcpy(static_cast<void*>(&record), &packet->controllers[hand], protocol::kControllerPayloadBytes);
      record.padding[0] = record.padding[1] = 0;
    }
    std::memcpy(&out_two[hand], &record, sizeof(record));
  }
  return packet ? 1 : 0;
}

// Copies at most 32 records per call whatever the capacity, so callers fetch more by passing the
// last number received. Each record is zeroed first so unset fields read 0. received_ns counts
// nanoseconds since the receive clock's epoch.
static uint32_t tav_tracking_records_since_impl(TavTracking* tracking, uint64_t after_number,
                                                TavTrackingRecord* out, uint32_t capacity) {
  if (tracking == nullptr || out == nullptr) return 0;
  tracking::ReceivedPacket held[32];
  const size_t count = tracking->state->packets_since(after_number, held, std::min<size_t>(capacity, std::size(held)));
  for (size_t i = 0; i < count; ++i) {
    const tracking::ReceivedPacket& entry = held[i];
    const protocol::TrackingPacket& p = entry.packet;
    TavTrackingRecord& r = out[i];
    std::memset(&r, 0, sizeof(r));
    r.number = entry.number;
    r.timestamp_ns = p.timestamp_ns;
    r.received_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(entry.received.time_since_epoch()).count();
    std::memcpy(r.position, p.head_position, sizeof(r.position));
    std::memcpy(r.orientation, p.head_orientation, sizeof(r.orientation));
    std::memcpy(r.angular_velocity, p.angular_velocity, sizeof(r.angular_velocity));
    std::memcpy(r.linear_velocity, p.linear_velocity, sizeof(r.linear_velocity));
    for (int hand = 0; hand < 2; ++hand) {
      protocol::ControllerRecord record;
      std::memcpy(static_cast<void*>(&record), &p.controllers[hand], protocol::kControllerPayloadBytes);
      record.padding[0] = record.padding[1] = 0;
      std::memcpy(&r.controllers[hand], &record, sizeof(record));
    }
  }
  return static_cast<uint32_t>(count);
}

// Any exception turns into 0 records, matching the empty result.
extern "C" uint32_t tav_tracking_records_since(TavTracking* tracking, uint64_t after_number, TavTrackingRecord* out,
                                               uint32_t capacity) {
  try {
    return tav_tracking_records_since_impl(tracking, after_number, out, capacity);
  } catch (...) {
    return 0;
  }
}

// A stateless helper that needs no handle. It returns without writing anything if any input is
// null, while each output may be null on its own.
extern "C" void tav_tracking_extrapolate(const float* position, const float* orientation,
                                         const float* angular_velocity, const float* linear_velocity, float rotation_s,
                                         float position_s, float* out_position, float* out_orientation) {
  if (position == nullptr || orientation == nullptr || angular_velocity == nullptr || linear_velocity == nullptr)
    return;
  tracking::Pose pose;
  pose.position = {position[0], position[1], position[2]};
  pose.orientation = {orientation[0], orientation[1], orientation[2], orientation[3]};
  const glm::vec3 w(angular_velocity[0], angular_velocity[1], angular_velocity[2]);
  const glm::vec3 v(linear_velocity[0], linear_velocity[1], linear_velocity[2]);
  const auto predicted = tracking::extrapolate(pose, w, v, rotation_s, position_s, tracking::neck_model_settings());
  write_pose(predicted.pose, out_position, out_orientation);
}

// Filters the pose in place. If lazycam_apply throws, the arrays are left as they were, because
// write_pose runs only after it returns.
extern "C" void tav_tracking_lazycam(float* position, float* orientation) {
  if (position == nullptr || orientation == nullptr) return;
  try {
    tracking::Pose pose;
    pose.position = {position[0], position[1], position[2]};
    pose.orientation = {orientation[0], orientation[1], orientation[2], orientation[3]};
    write_pose(tracking::lazycam_apply(pose), position, orientation);
  } catch (...) {
  }
}

// Allocation failures in the log lines must not cross into C callers.
extern "C" int32_t tav_tracking_latest(TavTracking* tracking, float* position, float* orientation, float* fov,
                                       float* ipd) {
  try {
    return tav_tracking_latest_impl(tracking, position, orientation, fov, ipd);
  } catch (...) {
    return 0;
  }
}

// Exceptions become 0, the same value used for no packet.
extern "C" int32_t tav_tracking_predicted(TavTracking* tracking, float* position, float* orientation, float* fov,
                                          float* ipd) {
  try {
    return tav_tracking_predicted_impl(tracking, position, orientation, fov, ipd);
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t tav_tracking_metadata(TavTracking* tracking, uint64_t* packets, int64_t* newest_timestamp_ns,
                                         double* age_ms) {
  try {
    return tav_tracking_metadata_impl(tracking, packets, newest_timestamp_ns, age_ms);
  } catch (...) {
    return 0;
  }
}

// An exception after records were written still returns 0, so callers should trust the contents
// only on 1.
extern "C" int32_t tav_tracking_controllers(TavTracking* tracking, TavControllerOut* out_two) {
  try {
    return tav_tracking_controllers_impl(tracking, out_two);
  } catch (...) {
    return 0;
  }
}
