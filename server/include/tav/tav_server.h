/* The streaming server's C-callable functions used by the runtime core.
 * Plain C types and opaque handles; status results are int32 (1/0 or
 * negative on failure) or booleans. Every out-pointer may be null, every
 * stop function accepts null. No C++ exception leaves these functions. */
#ifndef TAV_TAV_SERVER_H
#define TAV_TAV_SERVER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- tracking (head pose, fields of view, controllers) ---- */

typedef struct TavTracking TavTracking;

/* One controller as received from the headset (64 bytes; the last two are zero). */
typedef struct TavControllerOut {
  float position[3];
  float orientation[4]; /* x, y, z, w */
  float extra[6];
  uint8_t buttons[4]; /* 0 released, non-zero pressed */
  uint8_t trigger;    /* 0..255 */
  uint8_t grip;       /* 0..255 */
  uint8_t thumbstick_x; /* 128 = centre */
  uint8_t thumbstick_y;
  uint8_t flags; /* bit 0 connected, bit 1 tracked, bit 2 position valid */
  uint8_t extra_byte;
  uint8_t padding[2];
} TavControllerOut;

/* Binds UDP 9945 and starts receiving; never returns null. */
TavTracking* tav_tracking_start(void);
void tav_tracking_stop(TavTracking* tracking);
/* position[3], orientation[4] (x, y, z, w), fov[8] (left eye l, r, t, b, then
 * the right eye's; positive tangents), ipd in metres. 1 when a sample exists. */
int32_t tav_tracking_latest(TavTracking* tracking, float* position, float* orientation, float* fov, float* ipd);
int32_t tav_tracking_predicted(TavTracking* tracking, float* position, float* orientation, float* fov, float* ipd);
/* 1 when at least one packet arrived; age is milliseconds since the newest one. */
int32_t tav_tracking_metadata(TavTracking* tracking, uint64_t* packets, int64_t* newest_timestamp_ns,
                              double* age_ms);
/* Writes two records (left, right): the newest packet's (1), or defaults (0). */
int32_t tav_tracking_controllers(TavTracking* tracking, TavControllerOut* out_two);

/* One received tracking packet as it arrived: its number (from 1, in order of
 * arrival), the headset's stamp, the local
 * steady-clock ns of its receipt, the head pose and velocities (angular in the
 * world frame, rad/s; linear m/s) and both controllers (left, right). */
typedef struct TavTrackingRecord {
  uint64_t number;
  int64_t timestamp_ns;
  int64_t received_ns;
  float position[3];
  float orientation[4]; /* x, y, z, w */
  float angular_velocity[3];
  float linear_velocity[3];
  TavControllerOut controllers[2];
} TavTrackingRecord;
/* The packets still held numbered after after_number, oldest first, at most
 * capacity of them (the newest); returns how many were written. */
uint32_t tav_tracking_records_since(TavTracking* tracking, uint64_t after_number, TavTrackingRecord* out,
                                    uint32_t capacity);
/* The head prediction model: the pose rotation_s / position_s ahead along the
 * velocities, with the neck model when it is on. */
void tav_tracking_extrapolate(const float* position, const float* orientation, const float* angular_velocity,
                              const float* linear_velocity, float rotation_s, float position_s, float* out_position,
                              float* out_orientation);
/* The process's lazy camera filter over a head pose, in place; nothing when off. */
void tav_tracking_lazycam(float* position, float* orientation);

/* ---- hands, input mode, haptics, audio, field of view ---- */

/* 27 joints x 3 floats per hand; mask bit 0 left tracked, bit 1 right tracked.
 * True when either hand is tracked. */
bool tav_hands_latest(float* left_positions, float* right_positions, uint32_t* mask);
/* 0 controllers, 1 hands, 2 Surreal Touch. */
int32_t tav_input_mode(void);
/* hand 0 left, 1 right. True when the command was sent to the headset. */
bool tav_haptics(uint8_t hand, float amplitude, float duration_ms, float frequency_hz);
/* Interleaved signed 16-bit samples; 1 when the block was handed to the socket. */
int32_t tav_audio_push(const int16_t* samples, uint32_t frames, uint32_t sample_rate, uint32_t channels);
/* KEST_FOV_RENDER_SCALE read at this call; 1.0 when unset or unparsable. */
float tav_fov_render_scale(void);

/* ---- live settings ---- */

/* Names a variable whose value the runtime copied from config.json at load.
 * The live settings then follow the file for it: only variables the process
 * was started with override the file's later edits. */
void tav_settings_note_copied_from_file(const char* variable);

/* Text from a file or the network made safe for one log line, as client-log
 * lines are: invalid UTF-8 becomes U+FFFD, CR and LF become U+23CE, other
 * controls visible escapes. Writes at most capacity bytes (no terminator)
 * and returns the escaped length, which may exceed capacity. */
size_t tav_escape_log_text(const char* text, size_t length, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
