// Source textures and pixel buffers for the conversion tests.
#pragma once

#include <cstdint>
#include <random>

#include "qv/gpu/gpu.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/pixel_format.h"

namespace qv::media::testing {

inline qv::gpu::Ref<qv::gpu::Texture> NewTexture(qv::gpu::PixelFormat format, std::uint32_t w, std::uint32_t h) {
  qv::gpu::TextureDescriptor d;
  d.format = format;
  d.width = w;
  d.height = h;
  return qv::gpu::Ref<qv::gpu::Texture>::Adopt(qv::gpu::DefaultDevice()->NewTexture(d));
}

inline qv::gpu::Ref<qv::gpu::Texture> RandomTexture(qv::gpu::PixelFormat format, std::uint32_t w, std::uint32_t h,
                                                    std::uint32_t seed) {
  auto t = NewTexture(format, w, h);
  std::mt19937 rng(seed);
  std::uint8_t* p = t->Data();
  // Each byte gets the low byte of the next generator output, so the same seed always gives the
  // same texture.
  for (std::size_t i = 0; i < t->BytesPerSlice(); ++i) p[i] = static_cast<std::uint8_t>(rng());
  return t;
}

inline qv::gpu::Ref<qv::gpu::Texture> SolidTexture(qv::gpu::PixelFormat format, std::uint32_t w, std::uint32_t h,
                                                   float r, float g, float b) {
  auto t = NewTexture(format, w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) t->Write(x, y, {r, g, b, 1.0f});
  return t;
}

struct PixelBufferHolder {
  qv::video::PixelBuffer* buffer = nullptr;
  PixelBufferHolder(int w, int h)
      : buffer(qv::video::PixelBuffer::Allocate(w, h, qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange)) {
    // A known pattern shows which samples the conversion left alone.
    for (int plane = 0; plane < 2; ++plane)
      for (int y = 0; y < buffer->PlaneHeight(plane); ++y)
        for (std::size_t i = 0; i < buffer->BytesPerRow(plane) / 2; ++i) buffer->PlaneRow(plane, y)[i] = 0xBEEF;
  }
  ~PixelBufferHolder() { buffer->Release(); }
  // Copying is disabled because the destructor releases the buffer, and a copy would release it a
  // second time.
  PixelBufferHolder(const PixelBufferHolder&) = delete;
  PixelBufferHolder& operator=(const PixelBufferHolder&) = delete;
};

}  // namespace qv::media::testing
