// A 2D or 2D-array texture in CPU memory.
//
// Texels are stored row by row, slice after slice. A view shares its parent's
// memory (and keeps it alive). Reads decode to float the way a GPU does:
// unorm codes divided by their maximum, sRGB codes decoded to linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "qv/gpu/object.h"
#include "qv/gpu/texture_descriptor.h"

namespace qv::gpu {

class Device;
struct TextureStorage;

class Texture : public Object {
 public:
  Device* GetDevice() const { return device_; }
  TextureType Type() const { return type_; }
  PixelFormat Format() const { return format_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint32_t ArrayLength() const { return array_length_; }
  std::uint32_t Usage() const { return usage_; }
  std::size_t BytesPerRow() const { return bytes_per_row_; }
  std::size_t BytesPerSlice() const { return bytes_per_slice_; }
  // The texture this one is a view of, or null.
  Texture* Parent() const { return parent_; }
  // Slice of the parent this view shows (0 for a texture that is no view).
  std::uint32_t ParentSlice() const { return parent_slice_; }

  std::string Label() const;
  void SetLabel(std::string label);

  // Start of a slice's texels; null when slice is out of range.
  std::uint8_t* Data(std::uint32_t slice = 0) const;
  std::uint8_t* Row(std::uint32_t y, std::uint32_t slice = 0) const {
    return Data(slice) + y * bytes_per_row_;
  }

  // A 2D view of one slice, optionally reinterpreted as a compatible format
  // (sRGB or not). Null on a bad slice or incompatible format; the caller
  // owns the returned reference.
  Texture* NewTextureView(PixelFormat format, std::uint32_t slice);
  Texture* NewTextureView(std::uint32_t slice) { return NewTextureView(format_, slice); }

  // CPU copies of a region in this texture's own layout. Return false when
  // the region or slice does not fit.
  bool ReplaceRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::uint32_t slice, const void* bytes, std::size_t bytes_per_row);
  bool GetBytes(void* bytes, std::size_t bytes_per_row, std::uint32_t x, std::uint32_t y,
                std::uint32_t width, std::uint32_t height, std::uint32_t slice = 0) const;

  // Texel read, decoded to float (coordinates clamped to the edge).
  // Depth formats give (depth, stencil, 0, 1).
  glm::vec4 Read(std::int64_t x, std::int64_t y, std::uint32_t slice = 0) const;
  // Texel write, encoded from float with rounding and saturation.
  void Write(std::uint32_t x, std::uint32_t y, const glm::vec4& value, std::uint32_t slice = 0);
  // Bilinear sample at pixel coordinates (texel centres at +0.5) with
  // clamp-to-edge addressing. Like GPU filtering hardware, the fractional
  // weights are quantised to 1/256 of a texel, so a position within rounding
  // of a centre returns that texel exactly.
  glm::vec4 Sample(float x, float y, std::uint32_t slice = 0) const;

 private:
  friend class Device;
  Texture(Device* device, const TextureDescriptor& descriptor, std::shared_ptr<TextureStorage> storage,
          std::uint8_t* base, std::size_t bytes_per_row);
  ~Texture() override;

  Device* device_;
  TextureType type_;
  PixelFormat format_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t array_length_;
  std::uint32_t usage_;
  std::size_t bytes_per_row_;
  std::size_t bytes_per_slice_;
  std::shared_ptr<TextureStorage> storage_;
  std::uint8_t* base_;
  Texture* parent_ = nullptr;
  std::uint32_t parent_slice_ = 0;
  struct LabelBox;
  std::unique_ptr<LabelBox> label_;
};

}  // namespace qv::gpu
