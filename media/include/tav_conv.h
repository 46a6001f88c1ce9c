/* Colour conversion entry points the streaming server calls back into.
 * A pixel buffer and textures are passed as opaque pointers to the video and
 * GPU objects (qv::video::PixelBuffer*, qv::gpu::Texture*); the caller keeps
 * ownership, the conversion holds them only for the duration of the call. */
#ifndef TAV_CONV_H
#define TAV_CONV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 done; -1 a null argument; -2 GPU set-up failed; -3 a plane could not be wrapped. */
int tav_conv_rect(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture,
                  uint32_t right_x);
void tav_conv_set_fovea(float k, float fovea_aux);
/* Positive tangents: left eye left, left eye right, right eye left, right eye right,
 * left eye top, left eye bottom, right eye top, right eye bottom. */
void tav_conv_set_fovea_axes(float left_left, float left_right, float right_left, float right_right,
                             float left_top, float left_bottom, float right_top, float right_bottom);
void tav_conv_set_brightness(float gain);
void tav_conv_last_timings(double* wall_ms, double* gpu_ms, double* queue_ms);
int kest_conv_diag(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
