/*
 * C entry point that returns -1 if any of its three pointers is null and -2 otherwise.
 */
#include "tav_conv.h"

extern "C" int tav_conv_rect(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture,
                             uint32_t right_x) {
  if (!pixel_buffer || !left_texture || !right_texture) return -1;
  return -2;
}
