/*
 * Carries frames from the application to the streaming service. SendFrame drops each frame into a
 * one-place mailbox, and the encode thread first waits for room in the encoder, then takes the
 * mailbox's frame, waits for its snapshot copies and sends it plain or with layers drawn in. Every
 * DepthInterval-th encoded frame passes its depth image through a second one-place slot to a depth
 * thread, which reads it back at DepthSize and sends it. Counters kept under frame_mutex_ and
 * depth_mutex_ feed both the shutdown log and ReadCounters, which the statistics reporter polls
 * from its own thread. Start must finish before frames arrive, and Stop tears things down in
 * reverse order: statistics, threads, slots, tracking, service.
 */
#include "streaming/streaming_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <tav/tav_stream.h>
#include <tav_conv.h>

#include "config/config.h"
#include "config/frame_diag_writer.h"
#include "frame/display_time_estimate.h"
#include "input/pose_age_meter.h"
#include "config/env_reading.h"
#include "frame/stream_pace_counters.h"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for room in the encoder lasts before the stop flag is
// looked at again.
constexpr std::chrono::milliseconds kEncoderRoomWait{50};
// Used when KEST_ENCODER_INFLIGHT is unset or outside 0..kMaxEncoderInFlight.
constexpr uint32_t kDefaultEncoderInFlight = 1;
constexpr int64_t kMaxEncoderInFlight = 8;

// Read once per process; a later change to KEST_DEPTH_EVERY has no effect until restart.
uint32_t DepthInterval() {
  static const uint32_t interval = StreamingServer::DepthIntervalFrom(EnvInteger("KEST_DEPTH_EVERY"));
  return interval;
}

// Empty (no statistics) when the runtime's folders are unknown.
std::string StreamStatsPath() {
  // Any exception from the config yields an empty path, and the reporter's Start and
  // WriteStartFailure both do nothing on an empty path.
  try {
    return Config::Get().StreamStatsFilePath();
  } catch (...) {
    return {};
  }
}

uint32_t DepthSize() {
  static const uint32_t size = StreamingServer::DepthSizeFrom(EnvInteger("KEST_DEPTH_RES"));
  return size;
}

// Waits for each eye in turn, so a frame can take two full waits. On timeout the frame is still
// encoded; the first timeout is logged and then every 90th after it (counts 1, 91, 181, ...).
void WaitForEyes(const FrameSource& frame) {
  static bool logged_sync = false;
  static uint64_t timeouts = 0;
  const bool left = KestWaitForFrameImageSource(frame.left, 100);
  const bool right = KestWaitForFrameImageSource(frame.right, 100);
  if (left && right) {
    if (!logged_sync) {
      logged_sync = true;
      spdlog::info(
          "[ServerBuild] kest-D6-blitsync: encode now waits for the snapshot-blit GPU completion (root fix for the "
          "7-frame pixel staleness)");
    }
    return;
  }
  if (timeouts++ % 90 == 0) {
    spdlog::warn("[ServerBuild] kest-D6-blitsync: blit wait TIMEOUT (count={}) — streaming possibly-stale pixels",
                 timeouts);
  }
}

// The layers' entries for the conversion, once their snapshots are complete;
// a layer whose copy did not finish in time is left out of this frame.
std::vector<TavConvLayer> LayersToDraw(const FrameSource& frame) {
  // One entry per eye a layer shows, so a layer can add zero, one or two entries. Each entry
  // borrows the layer's texture pointer, which stays valid only while the frame is alive, which is
  // for the whole of EncodeOne.
  std::vector<TavConvLayer> entries;
  for (const LayerImageSource& layer : frame.layers) {
    if (!layer.image.HasPicture() || !KestWaitForFrameImageSource(layer.image, 100)) continue;
    for (int eye = 0; eye < 2; ++eye) {
      if (!layer.shows[eye]) continue;
      entries.push_back(layer.eyes[eye]);
      entries.back().texture = layer.image.texture.get();
    }
  }
  return entries;
}

// The eye pictures are snapshots this frame alone was handed, so the layers
// may be drawn into them (both eyes may share one).
bool EyesWritable(const FrameSource& frame) {
  // When the right eye shares the left's texture, the left eye's first_hand_out alone decides.
  return frame.left.first_hand_out && (frame.right.first_hand_out || frame.right.texture == frame.left.texture);
}

// Statistics of the depth items sent in one window of about a second.
struct DepthWindow {
  // center_min starts above center_max so the first sample sets both, while the raw range uses
  // any_sent for the same purpose.
  Clock::time_point begin = Clock::now();
  uint64_t sent = 0;
  uint64_t failed = 0;
  double center_min = 2.0, center_sum = 0.0, center_max = -1.0;
  double raw_min = 0.0, raw_max = 0.0;
  double nonzero_percent = 0.0;
  bool any_sent = false;
};

}  // namespace

StreamingServer::StreamingServer(const GraphicsContext& context, std::unique_ptr<StreamService> service,
                                 TrackingFactory make_tracking, DepthReader read_depth, uint32_t in_flight_limit)
    : context_(context),
      service_(std::move(service)),
      make_tracking_(std::move(make_tracking)),
      read_depth_(std::move(read_depth)),
      in_flight_limit_(in_flight_limit) {}

StreamingServer::~StreamingServer() { Stop(); }

// Unset gives 3; a set value is clamped, e.g. 0 becomes 1 and 100 becomes 30.
uint32_t StreamingServer::DepthIntervalFrom(std::optional<int64_t> value) {
  if (!value) return 3;
  return static_cast<uint32_t>(std::clamp<int64_t>(*value, 1, 30));
}

// Unset gives 128; e.g. 8 becomes 16 and 1000 becomes 512.
uint32_t StreamingServer::DepthSizeFrom(std::optional<int64_t> value) {
  if (!value) return 128;
  return static_cast<uint32_t>(std::clamp<int64_t>(*value, 16, 512));
}

// Out-of-range values fall back to 1 instead of clamping, so 9 gives 1, not 8; 0 is kept and means
// the encoder must be empty before each frame.
uint32_t StreamingServer::EncoderInFlightLimitFrom(std::optional<int64_t> value) {
  if (!value || *value < 0 || *value > kMaxEncoderInFlight) return kDefaultEncoderInFlight;
  return static_cast<uint32_t>(*value);
}

uint32_t StreamingServer::ProcessEncoderInFlightLimit() {
  static const uint32_t limit = EncoderInFlightLimitFrom(EnvInteger("KEST_ENCODER_INFLIGHT"));
  return limit;
}

// A second Start on a running service returns true without resetting anything.
bool StreamingServer::Start(uint32_t width, uint32_t height, uint32_t refresh_hz) {
  if (service_->IsStarted()) return true;
  if (!service_->Start(width, height, refresh_hz)) {
    // The dashboard shows why nothing streams.
    if (StreamStatsReporter::EnabledByEnvironment())
      StreamStatsReporter::WriteStartFailure(StreamStatsPath(), service_->StartFailure());
    return false;
  }
  // tracking_ and the counters are set before the threads and the reporter start, because
  // ReadCounters and the workers read them.
  tracking_ = make_tracking_ ? make_tracking_() : nullptr;
  start_time_ = Clock::now();
  submit_count_.store(0);
  {
    std::lock_guard lock(frame_mutex_);
    replaced_count_.store(0);
    taken_count_ = 0;
    send_failures_ = 0;
    encode_stop_ = false;
  }
  {
    std::lock_guard lock(depth_mutex_);
    depth_stop_ = false;
  }
  encode_thread_ = std::thread([this] { EncodeWorkerLoop(); });
  depth_thread_ = std::thread([this] { DepthWorkerLoop(); });
  StartStatistics();
  spdlog::info(
      "[ServerBuild] kest-vr10-asyncenc: encode worker started — xrEndFrame enqueue is non-blocking (latest-wins "
      "mailbox)");
  spdlog::info("[ServerBuild] kest-vr10-asyncenc: a frame goes to the encoder only while it holds at most {} "
               "(KEST_ENCODER_INFLIGHT)",
               in_flight_limit_);
  return true;
}

// The pose age meter runs only while a reporter exists, so turning the statistics off also stops
// the meter.
void StreamingServer::StartStatistics() {
  if (StreamStatsReporter::EnabledByEnvironment()) {
    stats_ = std::make_unique<StreamStatsReporter>(StreamStatsPath(), [this] { return ReadCounters(); });
    stats_->Start();
  }
  ProcessPoseAgeMeter().SetEnabled(stats_ != nullptr);
}

void StreamingServer::StopStatistics() {
  ProcessPoseAgeMeter().SetEnabled(false);
  if (stats_) stats_->Stop();
  stats_.reset();
}

// Runs on the reporter's thread. Returning nullopt makes the reporter drop its previous reading,
// so the next interval starts fresh.
std::optional<StreamCounters> StreamingServer::ReadCounters() const {
  if (!service_->IsConnected()) return std::nullopt;
  StreamCounters counters;
  counters.steady_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  counters.frames_submitted = submit_count_.load(std::memory_order_relaxed);
  counters.frames_replaced = ReplacedCount();
  counters.depth_maps_sent = DepthSent();
  counters.tracking_packets = tracking_ ? tracking_->PacketsReceived() : 0;
  counters.target_fps = TargetRefreshHz();
  // The pace xrWaitFrame last gave, the encoder's included.
  counters.pacing_multiple =
      static_cast<uint32_t>(ProcessStreamPaceCounters().pace_multiple.load(std::memory_order_relaxed));
  counters.ages = ProcessPoseAgeMeter().Read();
  // A negative estimate is reported as 0.
  counters.display_estimate_ms = std::max(0.0, ProcessDisplayEstimateMs().load(std::memory_order_relaxed));
  service_->ReadStats(&counters.server);
  return counters;
}

// Safe to call more than once: each step checks joinable, a stop flag or IsStarted, and the
// destructor calls it again.
void StreamingServer::Stop() {
  // First, while everything the statistics read is still there.
  StopStatistics();
  if (encode_thread_.joinable()) {
    {
      std::lock_guard lock(frame_mutex_);
      // The flag is set under the mutex the waits use, so a worker cannot miss the notification
      // between checking the predicate and sleeping.
      encode_stop_ = true;
    }
    frame_condition_.notify_all();
    encode_thread_.join();
  }
  if (depth_thread_.joinable()) {
    {
      std::lock_guard lock(depth_mutex_);
      depth_stop_ = true;
    }
    depth_condition_.notify_all();
    depth_thread_.join();
  }
  {
    // Cleared only after the joins, so no worker can take these items; clearing them releases any
    // frame or depth images still held.
    std::lock_guard lock(frame_mutex_);
    mailbox_.reset();
  }
  {
    std::lock_guard lock(depth_mutex_);
    depth_slot_.reset();
  }
  tracking_.reset();
  if (service_->IsStarted()) {
    service_->Stop();
    std::lock_guard lock(frame_mutex_);
    spdlog::info("[ServerBuild] kest-vr10-asyncenc: encode worker stopped — submitted={} taken={} replaced={} "
                 "send_failures={}",
                 submit_count_.load(), taken_count_, replaced_count_.load(), send_failures_);
  }
}

// Never returns 0, even when the service reports 0.
uint32_t StreamingServer::TargetRefreshHz() const { return std::max<uint32_t>(1, service_->TargetRefreshHz()); }

std::string StreamingServer::GetClientName() const {
  return service_->IsConnected() ? std::string("Quorvane client") : std::string();
}

std::string StreamingServer::GetClientIp() const {
  if (!service_->IsConnected()) return {};
  return service_->ClientIp();
}

int64_t StreamingServer::EncoderFramePeriodNs() const {
  return service_->IsStarted() ? service_->EncoderFramePeriodNs() : 0;
}

uint64_t StreamingServer::ReplacedCount() const { return replaced_count_.load(std::memory_order_relaxed); }

uint64_t StreamingServer::TakenCount() const {
  std::lock_guard lock(frame_mutex_);
  return taken_count_;
}

uint64_t StreamingServer::DepthSent() const {
  std::lock_guard lock(depth_mutex_);
  return depth_sent_;
}

uint64_t StreamingServer::DepthFailed() const {
  std::lock_guard lock(depth_mutex_);
  return depth_failed_;
}

void StreamingServer::SendFrame(FrameSource&& submitted) {
  // Taken over at once, so that a dropped frame's images are released here.
  FrameSource frame = std::move(submitted);
  // Frames dropped here are not counted or given an index.
  if (!service_->IsStarted() || !frame.left.HasPicture() || !frame.right.HasPicture()) return;
  tav_stage_trace_mark(frame.metadata.source_frame_index, "endframe");
  // pts is nanoseconds since Start, e.g. a frame 16.7 ms after Start gets 16700000.
  const int64_t pts = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_time_).count();
  // The count is 64-bit but the index is cut to 32 bits, so indices wrap after 2^32 frames.
  const uint32_t index = static_cast<uint32_t>(submit_count_.fetch_add(1, std::memory_order_relaxed));
  bool replaced = false;
  uint64_t replaced_total = 0;
  // The replaced entry is released after the lock, outside the encoder's way.
  std::optional<PendingFrame> old;
  {
    std::lock_guard lock(frame_mutex_);
    if (mailbox_) {
      replaced_count_.fetch_add(1, std::memory_order_relaxed);
      replaced = true;
      old = std::move(mailbox_);
    }
    replaced_total = replaced_count_.load(std::memory_order_relaxed);
    mailbox_ = PendingFrame{std::move(frame), pts, index};
  }
  frame_condition_.notify_one();
  old.reset();
  submit_gaps_.Note(index, pts, replaced);
  if (replaced) {
    const auto now = Clock::now();
    // last_replaced_log_ starts at the clock's epoch, so the first replacement is always logged;
    // later ones at most once a second.
    if (now - last_replaced_log_ >= std::chrono::seconds(1)) {
      last_replaced_log_ = now;
      spdlog::info("[ServerBuild] kest-vr10-asyncenc: encoder busy — {} stale frames replaced (latest-wins)",
                   replaced_total);
    }
  }
}

// The negated comparison also rejects NaN tangents, which `t <= 0.01f` would let through.
bool StreamingServer::TangentsUsable(const StreamMetadata& metadata) {
  if (metadata.pose_valid != 1) return false;
  for (float t : metadata.left_tangents)
    if (!(t > 0.01f)) return false;
  for (float t : metadata.right_tangents)
    if (!(t > 0.01f)) return false;
  return true;
}

TavFrameMeta StreamingServer::BuildFrameMeta(const StreamMetadata& metadata) {
  static_assert(sizeof(TavFrameMeta) == 128);
  TavFrameMeta meta;
  std::memset(&meta, 0, sizeof(meta));  // the reserved bytes cross the C boundary as zeros
  meta.source_frame_index = metadata.source_frame_index;
  meta.tracking_sequence_used_by_ue = metadata.tracking_sequence_used_by_ue;
  meta.tracking_timestamp_used_by_ue = metadata.tracking_timestamp_used_by_ue;
  meta.render_pose_timestamp = metadata.render_pose_timestamp;
  meta.xr_predicted_display_time = metadata.xr_predicted_display_time;
  meta.snapshot_enqueue_timestamp = metadata.snapshot_enqueue_timestamp;
  std::copy(metadata.position.begin(), metadata.position.end(), meta.render_position);
  std::copy(metadata.orientation.begin(), metadata.orientation.end(), meta.render_orientation);
  std::copy(metadata.left_tangents.begin(), metadata.left_tangents.end(), meta.left_tangents);
  std::copy(metadata.right_tangents.begin(), metadata.right_tangents.end(), meta.right_tangents);
  meta.pose_record_match = metadata.pose_valid == 1 ? 1u : 0u;
  meta.jitter[0] = metadata.jitter_x;
  meta.jitter[1] = metadata.jitter_y;
  return meta;
}

// Waits in slices of kEncoderRoomWait so that Stop makes this return within about one slice, not
// after the encoder drains.
bool StreamingServer::WaitForEncoderRoom() {
  for (;;) {
    {
      std::lock_guard lock(frame_mutex_);
      if (encode_stop_) return false;
    }
    if (service_->WaitEncoderInFlightAtMost(in_flight_limit_, kEncoderRoomWait)) return true;
  }
}

void StreamingServer::EncodeWorkerLoop() {
  for (;;) {
    // Only this thread hands frames to the encoder, so the room found here
    // is still there when the next frame is taken; until then the mailbox
    // keeps only the newest frame.
    if (!WaitForEncoderRoom()) return;
    // Room is checked before the mailbox, so frames that arrive during the wait replace each other
    // and only the newest is taken.
    std::optional<PendingFrame> item;
    {
      std::unique_lock lock(frame_mutex_);
      frame_condition_.wait(lock, [this] { return encode_stop_ || mailbox_.has_value(); });
      if (encode_stop_) return;
      item = std::move(mailbox_);
      // Moving out of an optional leaves it engaged, so without the reset the next SendFrame would
      // count a replacement.
      mailbox_.reset();
      ++taken_count_;
    }
    tav_stage_trace_mark(item->frame.metadata.source_frame_index, "taken");
    consume_gaps_.Note(item->index, item->pts, false);
    EncodeOne(*item);
  }
}

void StreamingServer::EncodeOne(PendingFrame& item) {
  static uint64_t jitter_logs = 0;
  FrameSource& frame = item.frame;
  WaitForEyes(frame);
  const StreamMetadata& md = frame.metadata;
  tav_stage_trace_mark(md.source_frame_index, "snapshot");
  // When the tangents are unusable, the fovea axes are not set for this frame.
  if (TangentsUsable(md)) {
    tav_conv_set_fovea_axes(md.left_tangents[0], md.left_tangents[1], md.right_tangents[0], md.right_tangents[1],
                            md.left_tangents[2], md.left_tangents[3], md.right_tangents[2], md.right_tangents[3]);
  }
  const TavFrameMeta meta = BuildFrameMeta(md);
  // Posts for the first frame and then every 270th.
  if (jitter_logs++ % 270 == 0) {
    // Handed to the diagnostics writer: the encode thread does not wait on runtime.log.
    PostDiagFileLine("kest-D35-jitter",
                     fmt::format("SENDING=({:.3f},{:.3f}) px frame={}", md.jitter_x, md.jitter_y, item.index));
  }
  const std::vector<TavConvLayer> layers = LayersToDraw(frame);
  // Frames with no usable layers take the plain send; with layers, the writable flag lets the
  // conversion draw into the eye snapshots instead of copying them first.
  const int32_t sent =
      layers.empty()
          ? service_->SendFrame(frame.left.texture.get(), frame.right.texture.get(),
                                static_cast<uint32_t>(frame.left.rect_x), static_cast<uint32_t>(frame.right.rect_x),
                                item.pts, item.index, meta)
          : service_->SendLayeredFrame(frame.left.texture.get(), frame.right.texture.get(),
                                       static_cast<uint32_t>(frame.left.rect_x),
                                       static_cast<uint32_t>(frame.right.rect_x), layers.data(),
                                       static_cast<uint32_t>(layers.size()), EyesWritable(frame) ? TAV_CONV_EYES_WRITABLE : 0,
                                       item.pts, item.index, meta);
  // Any non-zero result counts as a failure; the frame is not resent.
  if (sent != 0) {
    std::lock_guard lock(frame_mutex_);
    ++send_failures_;
  }
  // With the default interval of 3, frames with index 0, 3, 6, ... pass on their depth. A depth
  // item the depth thread has not taken yet is replaced and released after the lock.
  if (frame.depth.HasPicture() && item.index % DepthInterval() == 0) {
    std::optional<PendingDepth> old;
    {
      std::lock_guard lock(depth_mutex_);
      old = std::move(depth_slot_);
      depth_slot_ = PendingDepth{std::move(frame.depth), md.source_frame_index, item.pts};
    }
    depth_condition_.notify_one();
  }
}

// The stop flag is checked before the slot, so a pending depth item is not sent once Stop begins.
void StreamingServer::DepthWorkerLoop() {
  for (;;) {
    std::optional<PendingDepth> item;
    {
      std::unique_lock lock(depth_mutex_);
      depth_condition_.wait(lock, [this] { return depth_stop_ || depth_slot_.has_value(); });
      if (depth_stop_) return;
      item = std::move(depth_slot_);
      depth_slot_.reset();
    }
    SendDepthItem(*item);
  }
}

// The statics are touched only by the depth thread. One read-back either succeeds and is sent, or
// counts as failed.
void StreamingServer::SendDepthItem(PendingDepth& item) {
  static DepthWindow window;
  static int last_format = -1;
  static int last_storage_mode = -1;
  const uint32_t size = DepthSize();
  KestWaitForFrameImageSource(item.depth, 100);
  DepthMap map;
  // A read counts only if the reader exists, returns true and fills exactly size*size 16-bit
  // values, e.g. 128 gives 32768 bytes.
  const bool read = read_depth_ && read_depth_(context_, item.depth, size, &map) &&
                    map.bytes.size() == static_cast<size_t>(size) * size * sizeof(uint16_t);
  if (read) {
    service_->SendDepth(map.bytes.data(), map.bytes.size(), static_cast<uint16_t>(size), static_cast<uint16_t>(size),
                        item.source_frame_index, item.pts);
    last_format = map.pixel_format;
    last_storage_mode = map.diag.storage_mode;
    window.center_min = std::min(window.center_min, map.center);
    window.center_max = std::max(window.center_max, map.center);
    window.center_sum += map.center;
    window.raw_min = window.any_sent ? std::min(window.raw_min, map.diag.raw_min) : map.diag.raw_min;
    window.raw_max = window.any_sent ? std::max(window.raw_max, map.diag.raw_max) : map.diag.raw_max;
    // Not accumulated: the share of the latest map sent overwrites the previous one.
    window.nonzero_percent = 100.0 * map.diag.nonzero_share;
    window.any_sent = true;
    ++window.sent;
  } else {
    ++window.failed;
  }
  {
    // The shared totals change under the lock that DepthSent and DepthFailed take for the
    // reporter.
    std::lock_guard lock(depth_mutex_);
    ++(read ? depth_sent_ : depth_failed_);
  }
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - window.begin).count();
  // Logs a summary about once a second. The rate is sent divided by elapsed seconds, e.g. 30 maps
  // in 1.0 s gives 30.0 Hz. An average center of -1 means nothing was sent.
  if (seconds >= 1.0) {
    const double avg = window.sent > 0 ? window.center_sum / static_cast<double>(window.sent) : -1.0;
    spdlog::info(
        "[ServerBuild] kest-9f-depthstream: sent={} fail={} ~{:.1f}Hz {}x{} bytes={} center01[min={:.3f} avg={:.3f} "
        "max={:.3f}] RAW[min={:.6f} max={:.6f} nonzero={:.1f}%] srcPixelFormat={} storageMode={} (async)",
        window.sent, window.failed, static_cast<double>(window.sent) / std::max(seconds, 0.001), size, size,
        map.bytes.size(), window.center_min, avg, window.center_max, window.raw_min, window.raw_max,
        window.nonzero_percent, last_format, last_storage_mode);
    // The new window's begin is the time of this reset.
    window = DepthWindow{};
  }
}

}  // namespace tavrel
