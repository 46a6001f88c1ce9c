/* The encoder layer over x265: one HEVC compression session (libx265 behind
 * the video stand-in) and one pool of 10-bit 4:2:0 pixel buffers, with
 * finished frames delivered as Annex-B access units (parameter sets first on
 * keyframes) to a C callback.
 *
 * Pixel buffers cross this interface as opaque pointers to
 * qv::video::PixelBuffer, each carrying one reference owned by whoever holds
 * the pointer. */
#ifndef VT_ENCODER_H
#define VT_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VtEncoder VtEncoder;

/* Called on the encoder's output thread once per finished access unit, in
 * submission order. bytes are valid only during the call. */
typedef void (*VtEncoderCallback)(void* user_data, const uint8_t* bytes, size_t length, int keyframe,
                                  uint64_t pts_ns, uint64_t source_token);

/* Null when the session cannot be made (size the encoder cannot code, no
 * callback). Reads KEST_POOL_MAX, KEST_MAX_FRAME_DELAY, KEST_GOP,
 * KEST_RATE_WINDOW, KEST_RATE_PEAK, KEST_ENCODER and KEST_VAAPI_DEVICE; a
 * named encoder that cannot open gives way to x265 (the line on standard
 * error says why). */
VtEncoder* vt_encoder_create(int32_t width, int32_t height, int32_t fps, int32_t bitrate_bps,
                             VtEncoderCallback callback, void* user_data);

/* A pixel buffer from the pool, owned by the caller; null when the encoder
 * or pool is missing or the pool's allocation threshold is reached. */
void* vt_encoder_dequeue(VtEncoder* encoder);

/* 0 submitted; -1 a null argument or no session; -4 the session refused the
 * frame. The pixel buffer is released in every case except -1. */
int32_t vt_encoder_encode_pb(VtEncoder* encoder, void* pixel_buffer, uint64_t pts_ns, int32_t force_keyframe,
                             uint64_t source_token);

/* Frames submitted whose output callback has not returned yet (0 for null):
 * the frame being coded and those waiting behind it. */
uint32_t vt_encoder_in_flight(const VtEncoder* encoder);

/* Waits until at most max_in_flight frames are in flight: 1 when they are,
 * 0 when timeout_ms passed first or the encoder is null. */
int32_t vt_encoder_wait_in_flight(VtEncoder* encoder, uint32_t max_in_flight, uint32_t timeout_ms);

/* Completes every pending frame: their callbacks have run when it returns. */
void vt_encoder_finish(VtEncoder* encoder);

/* Ends the session and frees the encoder, its pool and its buffers. */
void vt_encoder_destroy(VtEncoder* encoder);

/* Releases a buffer from vt_encoder_dequeue that is not going to be encoded;
 * null is ignored. */
void vt_pixelbuffer_release(void* pixel_buffer);

/* Diagnostics: every 30th call prints the luma sharpness of the buffer's
 * left-eye centre to standard error. */
void pax_log_sharpness(void* pixel_buffer);

/* The name of the encoder that codes ("x265", "libavcodec-x265", "vaapi",
 * "nvenc"), written like vt_encoder_x265_settings; 0 for a null encoder. */
size_t vt_encoder_name(const VtEncoder* encoder, char* buffer, size_t capacity);

/* The encoder's libx265 settings as x265 command-line arguments, written
 * like snprintf (always terminated when capacity > 0); returns the length
 * of the full text. 0 for a null encoder. */
size_t vt_encoder_x265_settings(const VtEncoder* encoder, char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
