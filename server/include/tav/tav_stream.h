/* The streaming service: one handle per stream, driven by the runtime's
 * streaming bridge. Plain C types; status results are int32 (0 success,
 * negative failure) or booleans. tav_stream_stop accepts null. No C++
 * exception leaves these functions. */
#ifndef TAV_TAV_STREAM_H
#define TAV_TAV_STREAM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavStream TavStream;

/* Per-frame metadata built by the runtime (128 bytes, the layout pinned in
 * ffi/frame_meta.cpp). The server builds the 120-byte wire record from it
 * field by field. */
typedef struct TavFrameMeta {
  uint64_t source_frame_index; /* also the token that travels through the encoder */
  uint64_t tracking_sequence_used_by_ue;
  int64_t tracking_timestamp_used_by_ue;
  int64_t render_pose_timestamp;
  int64_t xr_predicted_display_time;
  int64_t snapshot_enqueue_timestamp;
  float render_position[3];
  float render_orientation[4]; /* x, y, z, w */
  float left_tangents[4];      /* left, right, top, bottom */
  float right_tangents[4];
  uint32_t pose_record_match; /* 1: the pose belongs to this frame */
  uint8_t reserved0[4];
  float jitter[2]; /* x, y */
  uint8_t reserved1[4];
} TavFrameMeta;

/* Starts discovery and the side-channel receivers; null when the discovery
 * port cannot be bound or their threads could not be started (nothing is
 * left running then). */
TavStream* tav_stream_start(uint32_t width_per_eye, uint32_t height, uint32_t fps);
/* Stops everything, sending what the encoder still holds; returns null. */
TavStream* tav_stream_stop(TavStream* stream);
/* Textures are GPU stand-in textures (qv::gpu::Texture*). 0 done or skipped;
 * -1 null handle; -2 encoder could not be created; -3 conversion failed;
 * -4 no metadata or the encoder refused the frame. */
int32_t tav_stream_send_frame(TavStream* stream, void* left_texture, void* right_texture, uint32_t left_x,
                              uint32_t right_x, int64_t pts_ns, uint32_t frame_index, const TavFrameMeta* meta);
/* tav_stream_send_frame with layers drawn over the eye images before the
 * conversion (tav_conv_rect_layers: layers, layer_count, eye_flags). */
struct TavConvLayer;
int32_t tav_stream_send_layered_frame(TavStream* stream, void* left_texture, void* right_texture, uint32_t left_x,
                                      uint32_t right_x, const struct TavConvLayer* layers, uint32_t layer_count,
                                      uint32_t eye_flags, int64_t pts_ns, uint32_t frame_index,
                                      const TavFrameMeta* meta);
/* 0 sent or skipped; -1 send failed. */
int32_t tav_stream_send_depth(TavStream* stream, const uint8_t* data, size_t length, uint16_t width,
                              uint16_t height, uint64_t source_frame_index, int64_t pts_ns);
bool tav_stream_is_connected(const TavStream* stream);
/* The last client's address without port, NUL-terminated; false when none
 * is known or it does not fit. */
bool tav_stream_client_ip(char* buffer, size_t capacity);
/* Why the last tav_stream_start returned null, NUL-terminated and cut to
 * fit; false (and an empty text) once a start has worked or before any
 * failed. */
bool tav_stream_start_failure(char* buffer, size_t capacity);
/* The stream's frame rate; 90 for a null handle. */
uint32_t tav_stream_target_refresh_hz(const TavStream* stream);
/* Waits until the encoder holds at most max_in_flight frames (submitted,
 * unit not yet sent) or timeout_ms passes. true when it holds no more (at
 * once while there is no encoder); false on timeout or for a null handle.
 * Called from the thread that sends frames. */
bool tav_stream_wait_encoder(TavStream* stream, uint32_t max_in_flight, uint32_t timeout_ms);
/* The time the encode path needs per frame (conversion, encoding and
 * sending, without waiting behind other frames), averaged over its last
 * second of work, in ns. 0 when not known: no encoder, no frames lately, or
 * a null handle. Any thread. */
int64_t tav_stream_encoder_period_ns(const TavStream* stream);

/* Durations counted in buckets: bucket i < 256 holds [i, i + 1) tenths of a
 * millisecond, bucket i >= 256 holds [25.6 + (i - 256), 26.6 + (i - 256)) ms;
 * the last bucket also holds everything longer. */
#define TAV_TIMING_BUCKETS 512
typedef struct TavTimingCounts {
  uint32_t counts[TAV_TIMING_BUCKETS];
} TavTimingCounts;

/* The bucket a duration in milliseconds falls into. */
static inline uint32_t tav_timing_bucket(double ms) {
  if (!(ms > 0.0)) return 0;
  if (ms < 25.6) return (uint32_t)(ms * 10.0);
  const double above = ms - 25.6;
  return above >= (double)(TAV_TIMING_BUCKETS - 257) ? TAV_TIMING_BUCKETS - 1 : 256 + (uint32_t)above;
}

/* The middle of a bucket in milliseconds. */
static inline double tav_timing_bucket_ms(uint32_t bucket) {
  if (bucket < 256) return (bucket + 0.5) * 0.1;
  return 25.6 + (bucket - 256) + 0.5;
}

/* TavStreamStats.encoder: the video encoder the stream opened last, by
 * KEST_ENCODER's names (tav_encoder_name). */
#define TAV_ENCODER_NONE 0u /* none opened yet */
#define TAV_ENCODER_X265 1u
#define TAV_ENCODER_LIBAVCODEC_X265 2u
#define TAV_ENCODER_VAAPI 3u
#define TAV_ENCODER_NVENC 4u

/* "x265", "libavcodec-x265", "vaapi", "nvenc"; "" for none or an unknown code. */
static inline const char* tav_encoder_name(uint32_t encoder) {
  switch (encoder) {
    case TAV_ENCODER_X265: return "x265";
    case TAV_ENCODER_LIBAVCODEC_X265: return "libavcodec-x265";
    case TAV_ENCODER_VAAPI: return "vaapi";
    case TAV_ENCODER_NVENC: return "nvenc";
    default: return "";
  }
}

/* TavStreamStats.refresh: an intra refresh wave, or a keyframe, every gop frames (KEST_REFRESH). */
#define TAV_REFRESH_INTRA 0u
#define TAV_REFRESH_KEYFRAME 1u

/* The streaming counters of this process, never reset: what a reader
 * differences over an interval to see the stream's health. */
typedef struct TavStreamStats {
  uint64_t frames_sent;        /* access units sent to the headset */
  uint64_t video_bytes_sent;   /* their encoded bytes */
  uint64_t keyframes;          /* keyframes out of the encoder */
  uint64_t keyframe_requests;  /* keyframe requests from the headset */
  uint64_t audio_packets_sent;
  uint32_t encoder;            /* the video encoder in use: TAV_ENCODER_* */
  TavTimingCounts conversion;  /* per frame: colour conversion into the encoder's picture */
  TavTimingCounts encode;      /* per frame: handing the picture to the encoder */
  TavTimingCounts send;        /* per access unit: cutting and paced sending */
  uint64_t forced_keyframes;   /* keyframes forced by requests, new clients and re-announces */
  uint32_t refresh;            /* how the stream heals unasked: TAV_REFRESH_INTRA or TAV_REFRESH_KEYFRAME */
  TavTimingCounts submit_to_sent; /* per access unit: from its frame's xrEndFrame to its last datagram sent */
} TavStreamStats;

/* Copies the counters; false for a null pointer. */
bool tav_stream_stats(TavStreamStats* stats);

/* Marks the current time for one frame's stage in the pipeline benchmark's
 * trace (KEST_STAGE_TRACE); does nothing when the trace is off. stage must be
 * a string literal. */
void tav_stage_trace_mark(uint64_t frame, const char* stage);

#ifdef __cplusplus
}
#endif

#endif
