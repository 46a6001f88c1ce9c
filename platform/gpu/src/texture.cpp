/*
 * Implements textures over shared storage, where a base pointer, a row stride and a slice stride
 * locate each texel. Views from NewTextureView share the parent's storage, point at one slice and
 * keep the parent retained until they are destroyed. ReplaceRegion and GetBytes copy rectangles
 * row by row after bounds checks. Read and Write convert single texels between their stored format
 * and a float vec4, and Sample blends four Read results bilinearly.
 */
#include "qv/gpu/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "qv/gpu/device.h"
#include "qv/gpu/sampler.h"
#include "texture_storage.h"

namespace qv::gpu {

// Keeps the label and its mutex together, so the label can be read and set from several threads.
struct Texture::LabelBox {
  std::mutex mutex;
  std::string text;
};

// Slices are laid out back to back at bytes_per_row × height, so padded rows count: a 256-byte
// stride with height 4 gives 1024 bytes per slice.
Texture::Texture(Device* device, const TextureDescriptor& d, std::shared_ptr<TextureStorage> storage,
                 std::uint8_t* base, std::size_t bytes_per_row)
    : device_(device),
      type_(d.type),
      format_(d.format),
      width_(d.width),
      height_(d.height),
      array_length_(d.array_length),
      usage_(d.usage),
      bytes_per_row_(bytes_per_row),
      bytes_per_slice_(bytes_per_row * d.height),
      storage_(std::move(storage)),
      base_(base),
      label_(std::make_unique<LabelBox>()) {}

Texture::~Texture() {
  // This drops the reference that NewTextureView took on the parent.
  if (parent_) parent_->Release();
}

std::string Texture::Label() const {
  std::lock_guard lock(label_->mutex);
  return label_->text;
}

void Texture::SetLabel(std::string label) {
  std::lock_guard lock(label_->mutex);
  label_->text = std::move(label);
}

std::uint8_t* Texture::Data(std::uint32_t slice) const {
  if (slice >= array_length_) return nullptr;
  return base_ + slice * bytes_per_slice_;
}

Texture* Texture::NewTextureView(PixelFormat format, std::uint32_t slice) {
  if (slice >= array_length_ || !AreViewCompatible(format, format_)) return nullptr;
  // The view is a single-slice 2D texture with the parent's size and usage.
  TextureDescriptor d{TextureType::Type2D, format, width_, height_, 1, usage_};
  auto* view = new Texture(device_, d, storage_, Data(slice), bytes_per_row_);
  // The view keeps its parent alive until the view's destructor releases it.
  Retain();
  view->parent_ = this;
  view->parent_slice_ = slice;
  return view;
}

bool Texture::ReplaceRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                            std::uint32_t slice, const void* bytes, std::size_t bytes_per_row) {
  // Checking x first and then comparing width with width_ - x means x + width is never computed,
  // so it cannot overflow: with x = 10 and width_ = 16, width may be at most 6.
  if (!bytes || slice >= array_length_ || x > width_ || y > height_ || width > width_ - x ||
      height > height_ - y)
    return false;
  const std::size_t texel = BytesPerPixel(format_);
  const auto* src = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(Row(y + row, slice) + x * texel, src + row * bytes_per_row, width * texel);
  return true;
}

bool Texture::GetBytes(void* bytes, std::size_t bytes_per_row, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height, std::uint32_t slice) const {
  if (!bytes || slice >= array_length_ || x > width_ || y > height_ || width > width_ - x ||
      height > height_ - y)
    return false;
  const std::size_t texel = BytesPerPixel(format_);
  auto* dst = static_cast<std::uint8_t*>(bytes);
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(dst + row * bytes_per_row, Row(y + row, slice) + x * texel, width * texel);
  return true;
}

namespace {

std::uint16_t LoadU16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

float LoadF32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint8_t EncodeUnorm8(float v) {
  // The negated test also catches NaN, which encodes as 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Rounds to the nearest code: 0.5 × 255 = 127.5, which becomes 128.
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

std::uint16_t EncodeUnorm16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

float EncodeSrgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  const double l = linear;
  return static_cast<float>(l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

}  // namespace

glm::vec4 Texture::Read(std::int64_t x, std::int64_t y, std::uint32_t slice) const {
  if (slice >= array_length_) return glm::vec4(0.0f);
  // Coordinates are clamped to the edges, so a read outside the texture repeats the border texel;
  // only a bad slice returns zeros.
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(width_) - 1);
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(height_) - 1);
  const std::uint8_t* p = Row(static_cast<std::uint32_t>(y), slice) + x * BytesPerPixel(format_);
  const float* decode = Unorm8DecodeTable(IsSRGB(format_));
  const float* unorm = Unorm8DecodeTable(false);
  switch (format_) {
    case PixelFormat::R16Unorm: return {LoadU16(p) / 65535.0f, 0.0f, 0.0f, 1.0f};
    case PixelFormat::RG16Unorm: return {LoadU16(p) / 65535.0f, LoadU16(p + 2) / 65535.0f, 0.0f, 1.0f};
    case PixelFormat::RGBA8Unorm:
    // Colour channels use the sRGB table for sRGB formats, but alpha is always decoded linearly.
    case PixelFormat::RGBA8Unorm_sRGB: return {decode[p[0]], decode[p[1]], decode[p[2]], unorm[p[3]]};
    case PixelFormat::BGRA8Unorm:
    // BGRA stores blue first, so bytes 2, 1 and 0 become red, green and blue.
    case PixelFormat::BGRA8Unorm_sRGB: return {decode[p[2]], decode[p[1]], decode[p[0]], unorm[p[3]]};
    case PixelFormat::Depth32Float: return {LoadF32(p), 0.0f, 0.0f, 1.0f};
    // The stencil byte is returned in y as its raw value from 0 to 255, not normalised.
    case PixelFormat::Depth32Float_Stencil8: return {LoadF32(p), static_cast<float>(p[4]), 0.0f, 1.0f};
    case PixelFormat::Invalid: break;
  }
  return glm::vec4(0.0f);
}

void Texture::Write(std::uint32_t x, std::uint32_t y, const glm::vec4& v, std::uint32_t slice) {
  // A write outside the texture is dropped, whereas Read clamps the coordinates.
  if (slice >= array_length_ || x >= width_ || y >= height_) return;
  std::uint8_t* p = Row(y, slice) + x * BytesPerPixel(format_);
  const bool srgb = IsSRGB(format_);
  const auto colour = [srgb](float c) { return EncodeUnorm8(srgb ? EncodeSrgb(c) : c); };
  switch (format_) {
    case PixelFormat::R16Unorm: {
      const std::uint16_t r = EncodeUnorm16(v.x);
      std::memcpy(p, &r, 2);
      return;
    }
    case PixelFormat::RG16Unorm: {
      const std::uint16_t rg[2] = {EncodeUnorm16(v.x), EncodeUnorm16(v.y)};
      std::memcpy(p, rg, 4);
      return;
    }
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
      p[0] = colour(v.x), p[1] = colour(v.y), p[2] = colour(v.z), p[3] = EncodeUnorm8(v.w);
      return;
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
      p[0] = colour(v.z), p[1] = colour(v.y), p[2] = colour(v.x), p[3] = EncodeUnorm8(v.w);
      return;
    case PixelFormat::Depth32Float: std::memcpy(p, &v.x, 4); return;
    case PixelFormat::Depth32Float_Stencil8:
      std::memcpy(p, &v.x, 4);
      // The stencil taken from y is clamped to 0–255 and then truncated, so 3.7 stores 3.
      p[4] = static_cast<std::uint8_t>(std::clamp(v.y, 0.0f, 255.0f));
      return;
    case PixelFormat::Invalid: return;
  }
}

// Coordinates are in texels with centres at +0.5: on a texture 4 wide, x = 1.5 gives taps 1 and 2
// with weight 0, which is texel 1 exactly. The two vertical pairs are blended first, then the two
// results horizontally.
glm::vec4 Texture::Sample(float x, float y, std::uint32_t slice) const {
  const BilinearTapInfo tx = BilinearTap(x, width_);
  const BilinearTapInfo ty = BilinearTap(y, height_);
  const glm::vec4 t00 = Read(tx.i0, ty.i0, slice), t10 = Read(tx.i1, ty.i0, slice);
  const glm::vec4 t01 = Read(tx.i0, ty.i1, slice), t11 = Read(tx.i1, ty.i1, slice);
  glm::vec4 out;
  for (int c = 0; c < 4; ++c) {
    const float left = BilinearLerp(t00[c], t01[c], ty.w);
    const float right = BilinearLerp(t10[c], t11[c], ty.w);
    out[c] = BilinearLerp(left, right, tx.w);
  }
  return out;
}

}  // namespace qv::gpu
