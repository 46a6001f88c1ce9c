// The C-callable streaming service: start, stop, frames and depth.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "diag/stage_trace.h"
#include "discovery/client_address.h"
#include "ffi/encoder_sink.h"
#include "ffi/frame_meta.h"
#include "ffi/pipeline_counters.h"
#include "ffi/start_report.h"
#include "ffi/stream_state.h"
#include "hands/hands_receiver.h"
#include "net/listen_address.h"
#include "protocol/wire_constants.h"
#include "tav_conv.h"
#include "util/env.h"

using namespace tavsrv;
using Clock = std::chrono::steady_clock;

namespace {

// This is the refresh rate that tav_stream_target_refresh_hz reports when it is given no stream.
constexpr uint32_t kNullHandleRefreshHz = 90;

// Returns fractional milliseconds from a to b; the result is negative if b is earlier.
double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Returns nanoseconds since the steady clock's epoch, which is the unit the stage trace records.
int64_t steady_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The benchmark's per-frame stage marks of one sent frame (off unless asked for).
void trace_send_stages(uint64_t token, Clock::time_point dequeue, Clock::time_point convert,
                       Clock::time_point converted, Clock::time_point submit, Clock::time_point submitted) {
  // When tracing is off, nothing is recorded and no values are computed.
  if (!diag::stage_trace_enabled()) return;
  diag::stage_trace_value(token, "dequeue", steady_ns(dequeue));
  diag::stage_trace_value(token, "convert", steady_ns(convert));
  diag::stage_trace_value(token, "converted", steady_ns(converted));
  diag::stage_trace_value(token, "submit", steady_ns(submit));
  diag::stage_trace_value(token, "submitted", steady_ns(submitted));
}

// A receiver that fails to bind does not fail the start. Only the control listener's success and
// the client-log listener's failure are logged.
void start_receivers(TavStream& s) {
  s.control = control::spawn_receiver();
  if (s.control.listening()) diag::say("[ServerBuild] kest-vr8-control: control listener on 9946 (ffi path)");
  s.capture = capture::spawn_receiver();
  s.hands = hands::spawn_receiver();
  s.clientlog = clientlog::spawn_receiver();
  if (!s.clientlog.listening())
    diag::diag_log(
        "[ServerBuild] kest-D102-clientlog: 9950 NOT bound — client lines will be missing from this file (check for "
        "a stale process holding the port)");
}

// Builds the configuration, the stream and its discovery thread while buffering the report lines,
// so that a start which keeps failing is throttled. Encoder defaults and receivers are set up only
// after discovery has bound. The caller owns the returned handle until tav_stream_stop.
TavStream* start_stream(uint32_t width, uint32_t height, uint32_t fps) {
  const ffi::StreamConfig config = ffi::stream_config_from_environment(width, height, fps);
  ffi::StartReport report;
  report.say("[ServerBuild] kest-2e-prep-ffi-stream (vr8-control, vr9-identityguard, kest-D110-reconnect)");
  report.say(fmt::format(
      "[Server] ffi start: {}x{} per-eye ({}x{} full) fps={} bitrate={} bps (stream parameters from the "
      "environment and the start arguments; the runtime's own configuration is not used for these values)",
      config.width_per_eye, config.height, config.full_width, config.height, config.fps, config.bitrate_bps));
  auto stream = std::make_unique<TavStream>(config);
  // This process-wide field is overwritten by each start, so it describes the stream that started
  // last.
  ffi::pipeline_counters().refresh.store(config.refresh == ffi::RefreshMode::kKeyframe ? TAV_REFRESH_KEYFRAME
                                                                                     : TAV_REFRESH_INTRA);
  stream->connection = std::make_unique<discovery::ConnectionThread>(
      stream->shared, discovery::StreamGeometry{config.full_width, config.height, config.fps});
  // Without discovery no headset could ever connect: the start fails, so
  // that the caller tries again once the port is free.
  if (!stream->connection->listening()) {
    // The bind error's text goes both into the buffered complaint and into the reason kept for the
    // runtime.
    const std::string error = stream->connection->bind_error().message();
    report.complain(fmt::format("[Server] ffi: discovery bind failed: {}", error));
    report.failed(fmt::format("the discovery port {} could not be bound on {}: {}", protocol::kDiscoveryPort,
                              net::listen_address().to_string(), error));
    // Returning here destroys the unique_ptr, which tears down the TavStream and its connection
    // thread before the caller sees nullptr.
    return nullptr;
  }
  report.succeeded();
  // This runs after the report succeeds and before the receivers start. Because only unset
  // variables are filled, values already in the environment win.
  ffi::apply_encoder_env_defaults();
  diag::say("[ServerBuild] kest-vr11-encthru: ffi encoder defaults pool_max=6 max_frame_delay=4 (env-overridable)");
  start_receivers(*stream);
  // Ownership passes to the caller as a raw pointer; stop_stream deletes it.
  return stream.release();
}

// Takes the client's video sender and builds the encoder around it.
// false when the encoder could not be made.
bool create_encoder(TavStream& s, std::unique_ptr<transport::VideoSender> sender) {
  // Only the exact value "1" turns on frame-association diagnostics; unset or any other text
  // leaves them off.
  const bool assoc_diag = util::env_text("KEST_FRAME_ASSOC_DIAG").value_or("") == "1";
  diag::say(fmt::format("[ServerBuild] frame-assoc callback=vt_encoder.output_callback enabled={}", assoc_diag ? 1 : 0));
  // Senders for later clients reach the sink through the slot.
  auto slot = std::shared_ptr<ffi::EncoderSink::SenderSlot>(s.shared, &s.shared->video);
  auto sink = std::make_shared<ffi::EncoderSink>(std::move(sender), s.ring, assoc_diag, ffi::GapWindow::Output{}, slot);
  auto encoder = tav::Encoder::create(
      static_cast<int32_t>(s.config.full_width), static_cast<int32_t>(s.config.height),
      static_cast<int32_t>(s.config.fps), s.config.bitrate_bps,
      [sink, rate = s.rate](const uint8_t* bytes, size_t length, bool keyframe, uint64_t pts, uint64_t token) {
        (*sink)(bytes, length, keyframe, pts, token);
        rate->delivered(token, Clock::now());
      });
  if (!encoder) {
    diag::complain("[Server] ffi: encoder create failed");
    return false;
  }
  diag::say(fmt::format("[ServerBuild] kest-2c encoder create w={} h={} fps={} bitrate_bps={}", s.config.full_width,
                        s.config.height, s.config.fps, s.config.bitrate_bps));
  char settings[2048];
  vt_encoder_x265_settings(encoder->raw(), settings, sizeof(settings));
  diag::say(fmt::format("[ServerBuild] encoder x265 settings: {}", settings));
  diag::say(fmt::format("[Server] ffi refresh: {} every {} frames; forced keyframes at most one per {} ms",
                        s.config.refresh == ffi::RefreshMode::kKeyframe ? "a keyframe" : "an intra refresh wave",
                        s.config.gop, s.config.idr_min_interval.count()));
  char name[64];
  vt_encoder_name(encoder->raw(), name, sizeof(name));
  // A name that matches no known encoder is stored as TAV_ENCODER_NONE.
  ffi::pipeline_counters().encoder.store(ffi::encoder_code(name));
  // The encoder is stored only on success, so a failed creation leaves s.encoder empty, and the
  // next frame tries again with whatever sender the slot then holds.
  s.encoder = std::move(encoder);
  return true;
}

// 1: an encoder exists; 0: no sender to build one from; -2: creation failed.
int32_t ensure_encoder(TavStream& s) {
  // The encoder is built lazily, on the first frame sent after a client's video sender has been
  // placed in the shared slot.
  if (s.encoder) return 1;
  std::unique_ptr<transport::VideoSender> sender;
  {
    // The sender is moved out under the slot's mutex, which leaves the slot empty. With no sender
    // present, the frame returns 0 and nothing is built.
    std::lock_guard lock(s.shared->video.mutex);
    sender = std::move(s.shared->video.content);
  }
  if (!sender) return 0;
  return create_encoder(s, std::move(sender)) ? 1 : -2;
}

// All three request sources are consumed every frame. A request is therefore counted once and
// cleared even when the scheduler declines to force. Up to 3 requests can be added per frame, and
// idr and announce are merged into one flag before the decision.
bool keyframe_forced(TavStream& s) {
  const bool idr = s.control.take_idr_request();
  const bool announce = s.shared->keyframe_request.exchange(false);
  const bool reannounce = s.shared->reannounce_keyframe.exchange(false);
  ffi::pipeline_counters().keyframe_requests.fetch_add(uint64_t{idr} + uint64_t{announce} + uint64_t{reannounce});
  const ffi::KeyframeDecision d = s.keyframes.decide({idr || announce, reannounce}, Clock::now());
  if (d.requested) ffi::pipeline_counters().forced_keyframes.fetch_add(1);
  if (d.log_request) diag::diag_log("[ServerBuild] kest-vr8-control: IDR request received -> keyframe forced");
  return d.force;
}

int32_t send_frame(TavStream& s, void* left, void* right, uint32_t left_x, uint32_t right_x,
                   const TavConvLayer* layers, uint32_t layer_count, uint32_t eye_flags, int64_t pts,
                   uint32_t frame_index, const TavFrameMeta* meta) {
  // While no client is connected, frames are skipped with 0. No encoder is created and no buffer
  // is dequeued.
  if (!s.shared->connected.load()) return 0;
  // This passes on 0 when there is no sender yet and -2 when encoder creation failed.
  if (const int32_t rc = ensure_encoder(s); rc <= 0) return rc;
  ffi::PipelineCounters& counters = ffi::pipeline_counters();

  const auto t0 = Clock::now();
  // dequeue times the wait for a buffer. A null buffer means the pool had none to give, so the
  // frame is counted as a drop and 0 is returned, not an error.
  void* buffer = s.encoder->dequeue();
  const auto t1 = Clock::now();
  if (buffer == nullptr) {
    counters.pool_drops.fetch_add(1);
    s.perf.add_drop();
    diag::say(fmt::format(
        "[ServerBuild] video-gap stage=pixel-pool source_frame_index={} wire_frame_index=na PTS={} "
        "previous_event_delta_ms=na mailbox_replaced=na pixel_pool_dequeue_failed=1 keyframe=na AU_bytes=na "
        "packet_count=na send_duration_ms=na decode_duration_ms=na queue_depth=na hold_count=na",
        frame_index, pts));
    // The window is flushed on a drop too, so a window that already holds frames is still written
    // on time.
    s.perf.flush(t1);
    return 0;
  }

  // With layer_count 0, the plain conversion is used, and layers and eye_flags are ignored.
  const int conv_rc = layer_count == 0
                          ? tav_conv_rect(buffer, left, left_x, right, right_x)
                          : tav_conv_rect_layers(buffer, left, left_x, right, right_x, layers, layer_count, eye_flags);
  const auto t2 = Clock::now();
  if (conv_rc != 0) {
    // Every failure after a successful dequeue hands the buffer back with release_pb, so the
    // buffer is not lost from the pool.
    s.encoder->release_pb(buffer);
    diag::complain(fmt::format("[Server] ffi: tav_conv rc={}", conv_rc));
    return -3;
  }
  double conv_wall = 0, gpu = 0, queue = 0;
  // Fetches the wall, GPU and queue times of the conversion just done; the wait time below is what
  // remains of the wall time.
  tav_conv_last_timings(&conv_wall, &gpu, &queue);

  if (meta == nullptr) {
    s.encoder->release_pb(buffer);
    return -4;
  }
  // The token is the source frame index. The sink finds the metadata in the ring by this token
  // when the unit comes out, so the entry is appended before encode_pb.
  const uint64_t token = meta->source_frame_index;
  s.ring->append(pts, token, ffi::to_wire_metadata(*meta));

  const bool force = keyframe_forced(s);
  s.submit_gaps.note(Clock::now(), fmt::format("source_frame_index={} PTS={} keyframe={}", token, pts, force ? 1 : 0));
  counters.encode_submit.fetch_add(1);
  const auto t3 = Clock::now();
  // The rate tracker gets the conversion time (t2 - t1) along with the submit time.
  s.rate->started(token, t3, t2 - t1);
  const int32_t status = s.encoder->encode_pb(buffer, static_cast<uint64_t>(pts), force, token);
  const auto t4 = Clock::now();
  // On a submit error, the entry appended above stays in the ring until the ring's capacity trims
  // it.
  if (status != 0) {
    counters.encode_submit_error.fetch_add(1);
    diag::complain(fmt::format(
        "[Server] frame-drop-v2 source_frame_index={} wire_frame_index={} stage=encode_submit reason=encode_pb_error "
        "encode_status={} keyframe={} pts={} token_valid=1",
        token, frame_index, status, force ? 1 : 0, pts));
    return -4;
  }
  counters.encode_submit_ok.fetch_add(1);
  trace_send_stages(token, t0, t1, t2, t3, t4);
  ffi::FrameTimings t;
  t.dequeue = ms_between(t0, t1);
  t.conv = ms_between(t1, t2);
  t.gpu = gpu;
  t.sched = queue;
  // Example: conv_wall 5.0, gpu 3.0 and queue 1.5 give a wait of 0.5 ms. If gpu plus queue exceed
  // the wall time, the wait is 0.
  t.wait = std::max(0.0, conv_wall - gpu - queue);
  t.encode = ms_between(t3, t4);
  // The total runs from the start of the dequeue to the return of the submit, so it includes the
  // ring append and the keyframe decision.
  t.total = ms_between(t0, t4);
  counters.conversion_ms.add(t.conv);
  counters.encode_ms.add(t.encode);
  s.perf.add(t);
  s.perf.flush(t4);
  return 0;
}

// Order of teardown: the connection thread is stopped and joined before the encoder is drained and
// released. The stage trace is written after the last frames, then the control receiver and the
// settings watcher stop, and the ring is cleared just before the TavStream is deleted.
void stop_stream(TavStream* s) {
  s->connection.reset();  // sets the stop flag and joins
  if (s->encoder) {
    s->encoder->finish();  // every pending unit still goes out
    s->encoder.reset();
  }
  diag::stage_trace_write();
  s->control.stop();
  {
    std::lock_guard lock(s->shared->watcher.mutex);
    if (s->shared->watcher.content) {
      s->shared->watcher.content->stop();
      s->shared->watcher.content.reset();
      diag::say("[ServerBuild] kest-D18-live: settings watcher stopped");
    }
  }
  // The ring is shared with the sink, so the ring may outlive the stream; clearing it drops
  // leftover entries either way.
  s->ring->clear();
  delete s;
}

// This must be called only inside a catch block, because the bare throw rethrows the exception
// being handled. A std::exception's what() is printed, and anything else gets the plain message.
void report_exception(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Server] ffi: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "[Server] ffi: %s failed\n", where);
  }
}

}  // namespace

extern "C" {

TavStream* tav_stream_start(uint32_t width_per_eye, uint32_t height, uint32_t fps) {
  try {
    return start_stream(width_per_eye, height, fps);
  } catch (...) {
    // A thread that cannot be started fails the start, not the process: what
    // was started is stopped again and the caller gets no handle.
    report_exception("tav_stream_start");
    // The temporary report holds no lines. failed only records the reason and updates the
    // throttle, and the exception text went to stderr above.
    ffi::StartReport().failed("the streaming service's threads could not be started");
    return nullptr;
  }
}

// Always returns nullptr, so callers can write stream = tav_stream_stop(stream) to drop the
// handle.
TavStream* tav_stream_stop(TavStream* stream) {
  if (stream == nullptr) return nullptr;
  try {
    stop_stream(stream);
  } catch (...) {
    report_exception("tav_stream_stop");
  }
  return nullptr;
}

int32_t tav_stream_send_frame(TavStream* stream, void* left_texture, void* right_texture, uint32_t left_x,
                              uint32_t right_x, int64_t pts_ns, uint32_t frame_index, const TavFrameMeta* meta) {
  // Returns -1 for a null handle. Otherwise the result comes from send_frame: 0 when sent or
  // skipped, -2 when the encoder could not be created, -3 when conversion failed, and -4 when
  // metadata is missing, submit fails or an exception is thrown.
  if (stream == nullptr) return -1;
  try {
    return send_frame(*stream, left_texture, right_texture, left_x, right_x, nullptr, 0, 0, pts_ns, frame_index, meta);
  } catch (...) {
    report_exception("tav_stream_send_frame");
    return -4;
  }
}

int32_t tav_stream_send_layered_frame(TavStream* stream, void* left_texture, void* right_texture, uint32_t left_x,
                                      uint32_t right_x, const TavConvLayer* layers, uint32_t layer_count,
                                      uint32_t eye_flags, int64_t pts_ns, uint32_t frame_index,
                                      const TavFrameMeta* meta) {
  if (stream == nullptr) return -1;
  try {
    return send_frame(*stream, left_texture, right_texture, left_x, right_x, layers, layer_count, eye_flags, pts_ns,
                      frame_index, meta);
  } catch (...) {
    report_exception("tav_stream_send_layered_frame");
    return -4;
  }
}

int32_t tav_stream_send_depth(TavStream* stream, const uint8_t* data, size_t length, uint16_t width,
                              uint16_t height, uint64_t source_frame_index, int64_t pts_ns) {
  // Returns 0, not an error, when there is nothing to send or no client is connected.
  if (stream == nullptr || data == nullptr || length == 0 || !stream->shared->connected.load()) return 0;
  try {
    // The depth slot's lock is held for the whole send, so the sender cannot be replaced or
    // destroyed while it is in use.
    std::lock_guard lock(stream->shared->depth.mutex);
    if (!stream->shared->depth.content) return 0;
    const auto sent = stream->shared->depth.content->send_depth(source_frame_index, pts_ns, width, height, data, length);
    if (!sent) {
      diag::complain(fmt::format("[Server] ffi: kest-9b-depth send failed: {}", sent.error().message()));
      return -1;
    }
    return 0;
  } catch (...) {
    report_exception("tav_stream_send_depth");
    return -1;
  }
}

bool tav_stream_is_connected(const TavStream* stream) {
  return stream != nullptr && stream->shared->connected.load();
}

bool tav_stream_client_ip(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  try {
    const auto address = discovery::client_address();
    if (!address) return false;
    const std::string text = address->to_string();
    // Fails rather than truncates: the address and its NUL must fit, so a 12-character address
    // needs a capacity of 13.
    if (text.size() + 1 > capacity) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
  } catch (...) {
    report_exception("tav_stream_client_ip");
    return false;
  }
}

bool tav_stream_start_failure(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  // The buffer is emptied first, so it reads as an empty string on every false return after this
  // point.
  buffer[0] = '\0';
  try {
    const auto reason = ffi::last_start_failure();
    if (!reason) return false;
    // The reason is truncated to fit: with capacity 8 and a 20-character reason, 7 characters are
    // copied and then the NUL.
    const size_t length = std::min(reason->size(), capacity - 1);
    std::memcpy(buffer, reason->data(), length);
    buffer[length] = '\0';
    return true;
  } catch (...) {
    report_exception("tav_stream_start_failure");
    return false;
  }
}

uint32_t tav_stream_target_refresh_hz(const TavStream* stream) {
  return stream == nullptr ? kNullHandleRefreshHz : stream->config.fps;
}

bool tav_stream_wait_encoder(TavStream* stream, uint32_t max_in_flight, uint32_t timeout_ms) {
  if (stream == nullptr) return false;
  // With no encoder yet, nothing can be in flight, so it returns true without waiting.
  return !stream->encoder || stream->encoder->wait_in_flight(max_in_flight, timeout_ms);
}

int64_t tav_stream_encoder_period_ns(const TavStream* stream) {
  // Returns 0 for a null handle; otherwise the rate tracker's period is measured at the current
  // time.
  return stream == nullptr ? 0 : stream->rate->period_ns(Clock::now());
}

}  // extern "C"
