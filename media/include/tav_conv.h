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

/* A layer drawn over one eye's image before the conversion. */
enum { TAV_CONV_LAYER_QUAD = 0, TAV_CONV_LAYER_CYLINDER = 1, TAV_CONV_LAYER_PROJECTION = 2 };
/* Blend flags, with the values of the OpenXR layer flags. Without
 * TAV_CONV_BLEND_SOURCE_ALPHA the layer is opaque. */
enum { TAV_CONV_BLEND_SOURCE_ALPHA = 0x2, TAV_CONV_UNPREMULTIPLIED_ALPHA = 0x4 };
/* Both eye textures may be drawn into (they are this frame's own copies). */
enum { TAV_CONV_EYES_WRITABLE = 0x1 };

typedef struct TavConvLayer {
  void* texture; /* qv::gpu::Texture* of the layer's image (one slice) */
  int32_t rect_x, rect_y, rect_width, rect_height; /* the sub-image */
  uint32_t eye;  /* 0 left, 1 right */
  uint32_t kind; /* TAV_CONV_LAYER_* */
  uint32_t flags;
  /* The layer's pose in the eye's frame (x right, y up, looking along -z):
   * orientation x, y, z, w and position in metres. */
  float orientation[4];
  float position[3];
  /* Quad: width, height (m). Cylinder: radius (m), central angle (rad),
   * aspect ratio. Projection: tangents of its view's angleLeft, angleRight,
   * angleUp, angleDown (signed; the position is not used). */
  float shape[4];
  /* The eye's field of view: tangents of angleLeft, angleRight, angleUp,
   * angleDown (signed). */
  float eye_fov[4];
} TavConvLayer;

/* tav_conv_rect after drawing the layers, in order, over the eye images
 * (eye e's picture is its texture's columns from its x on, as wide and as
 * high as half the pixel buffer). Eye textures that are not writable are
 * copied first. Same results as tav_conv_rect; -1 also for layers without a
 * count or texture. */
int tav_conv_rect_layers(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture,
                         uint32_t right_x, const TavConvLayer* layers, uint32_t layer_count, uint32_t eye_flags);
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
