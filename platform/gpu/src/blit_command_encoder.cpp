/*
 * Records blit copies as deferred closures on the owning command buffer. Each closure checks
 * bounds and layouts only when the queue's worker runs it; on a mismatch it writes a message and
 * returns false, which fails the whole buffer. Source and destination are retained through Ref
 * when the copy is recorded, so they outlive the caller's references until the command runs and is
 * cleared. Calls made after EndEncoding record nothing.
 */
#include "qv/gpu/blit_command_encoder.h"

#include <cstring>

#include "qv/gpu/buffer.h"
#include "qv/gpu/command_buffer.h"
#include "qv/gpu/texture.h"

namespace qv::gpu {

namespace {

// Origin is checked before the subtractions so Width() - origin.x cannot wrap. For example, width
// 100, origin.x 90, size.width 20 fails because 20 > 10. Only single-slice regions (depth 1) pass.
bool RegionFits(const Texture& t, std::uint32_t slice, Origin2 origin, Size3 size) {
  return slice < t.ArrayLength() && origin.x <= t.Width() && origin.y <= t.Height() &&
         size.width <= t.Width() - origin.x && size.height <= t.Height() - origin.y && size.depth == 1;
}

}  // namespace

void BlitCommandEncoder::CopyFromTexture(Texture* source, Texture* destination) {
  if (ended_) return;
  auto src = Ref<Texture>::Share(source);
  auto dst = Ref<Texture>::Share(destination);
  // Equal texel size is enough, so formats such as sRGB and unorm copy as raw bytes.
  owner_->Append([src, dst](std::string* error) {
    if (!src || !dst || src->Width() != dst->Width() || src->Height() != dst->Height() ||
        src->ArrayLength() != dst->ArrayLength() ||
        BytesPerPixel(src->Format()) != BytesPerPixel(dst->Format())) {
      *error = "texture copy between textures of different size or layout";
      return false;
    }
    // Copies Width() * texel bytes per row, one row at a time, so the two textures may differ in
    // BytesPerRow and row padding is never touched.
    const std::size_t row_bytes = src->Width() * BytesPerPixel(src->Format());
    for (std::uint32_t slice = 0; slice < src->ArrayLength(); ++slice)
      for (std::uint32_t y = 0; y < src->Height(); ++y)
        std::memcpy(dst->Row(y, slice), src->Row(y, slice), row_bytes);
    return true;
  });
}

void BlitCommandEncoder::CopyFromTexture(Texture* source, std::uint32_t source_slice, Origin2 source_origin,
                                         Size3 size, Texture* destination, std::uint32_t destination_slice,
                                         Origin2 destination_origin) {
  if (ended_) return;
  auto src = Ref<Texture>::Share(source);
  auto dst = Ref<Texture>::Share(destination);
  // Capturing by value copies the Refs, so the closure holds its own retained references.
  owner_->Append([=](std::string* error) {
    if (!src || !dst || !RegionFits(*src, source_slice, source_origin, size) ||
        !RegionFits(*dst, destination_slice, destination_origin, size) ||
        BytesPerPixel(src->Format()) != BytesPerPixel(dst->Format())) {
      *error = "texture region copy out of bounds or between different layouts";
      return false;
    }
    const std::size_t texel = BytesPerPixel(src->Format());
    for (std::uint32_t y = 0; y < size.height; ++y)
      std::memcpy(dst->Row(destination_origin.y + y, destination_slice) + destination_origin.x * texel,
                  src->Row(source_origin.y + y, source_slice) + source_origin.x * texel, size.width * texel);
    return true;
  });
}

void BlitCommandEncoder::CopyFromTexture(Texture* source, std::uint32_t source_slice, Origin2 source_origin,
                                         Size3 size, Buffer* destination, std::size_t destination_offset,
                                         std::size_t bytes_per_row) {
  if (ended_) return;
  auto src = Ref<Texture>::Share(source);
  auto dst = Ref<Buffer>::Share(destination);
  owner_->Append([=](std::string* error) {
    // With a null source the texel size is 0, so row_bytes can be computed before the fit check
    // rejects the call.
    const std::size_t texel = src ? BytesPerPixel(src->Format()) : 0;
    const std::size_t row_bytes = size.width * texel;
    // The last row ends at offset + (height - 1) * bytes_per_row + row_bytes. For example, height
    // 4, bytes_per_row 256, row_bytes 200 and offset 0 need a 968-byte buffer. Height 0 skips this
    // check so (height - 1) never wraps.
    const bool fits = src && dst && RegionFits(*src, source_slice, source_origin, size) &&
                      bytes_per_row >= row_bytes &&
                      (size.height == 0 || destination_offset + (size.height - 1) * bytes_per_row + row_bytes <=
                                               dst->Length());
    if (!fits) {
      *error = "texture to buffer copy out of bounds";
      return false;
    }
    auto* out = static_cast<std::uint8_t*>(dst->Contents()) + destination_offset;
    for (std::uint32_t y = 0; y < size.height; ++y)
      std::memcpy(out + y * bytes_per_row, src->Row(source_origin.y + y, source_slice) + source_origin.x * texel,
                  row_bytes);
    return true;
  });
}

// Repeated calls are harmless; only the first frees the owner to open another encoder or commit
// cleanly.
void BlitCommandEncoder::EndEncoding() {
  if (ended_) return;
  ended_ = true;
  owner_->EncoderEnded();
}

}  // namespace qv::gpu
