/*
 * Tests TextureCache, which wraps the planes of a pixel buffer as GPU textures over the buffer's
 * own memory: luma as R16Unorm and chroma as RG16Unorm. Writes on either side are seen by the
 * other, and texture sizes follow the conversion's sizes. A GPU blit into a wrapped plane lands in
 * the buffer's padded rows, and a texture or view of it keeps the buffer outstanding in its pool.
 * Mismatched formats, oversized regions, missing planes and null inputs are refused. MakeCache
 * uses the default GPU device, and NewBuffer allocates the 10-bit biplanar format.
 */
#include "qv/video/texture_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qv/gpu/blit_command_encoder.h"
#include "qv/gpu/command_buffer.h"
#include "qv/gpu/command_queue.h"
#include "qv/video/pixel_buffer_pool.h"

namespace qv::video {
namespace {

// A failed Create is recorded by the EXPECT, and the empty pointer is returned to the test.
std::unique_ptr<TextureCache> MakeCache() {
  std::unique_ptr<TextureCache> cache;
  EXPECT_EQ(TextureCache::Create(gpu::DefaultDevice(), &cache), VideoStatus::kOk);
  return cache;
}

PixelBufferRef NewBuffer(int width, int height) {
  return PixelBufferRef::Adopt(PixelBuffer::Allocate(width, height, kPixelFormat420YpCbCr10BiPlanarVideoRange));
}

// This maps a 10-bit code to the normalised float of its stored 16-bit sample. For example, 940
// becomes 60160 / 65535, about 0.918.
float Unorm16(int code) { return float(code << 6) / 65535.0f; }

TEST(TextureCache, WrappedPlanesShareTheBuffersMemoryBothWays) {
  auto cache = MakeCache();
  // 34x18 gives a 17x9 chroma plane, so the writes below at (33, 17) and (16, 8) hit the last luma
  // and chroma texels.
  auto buffer = NewBuffer(34, 18);
  WrappedPlanes planes = WrapPlanes(*cache, buffer.get());
  ASSERT_TRUE(planes.ok());
  EXPECT_EQ(planes.luma->Format(), gpu::PixelFormat::R16Unorm);
  EXPECT_EQ(planes.chroma->Format(), gpu::PixelFormat::RG16Unorm);
  EXPECT_EQ(planes.luma->Data(), buffer->PlaneBaseAddress(0)) << "no copy";
  EXPECT_EQ(planes.chroma->Data(), buffer->PlaneBaseAddress(1)) << "no copy";
  EXPECT_EQ(planes.luma->BytesPerRow(), buffer->BytesPerRow(0));

  // Texture writes land in the buffer as code x 64.
  planes.luma->Write(33, 17, glm::vec4(Unorm16(940)));
  // Chroma texel (16, 8) covers samples 32 and 33 of chroma row 8: r becomes Cb and g becomes Cr.
  planes.chroma->Write(16, 8, glm::vec4(Unorm16(64), Unorm16(960), 0, 1));
  EXPECT_EQ(buffer->PlaneRow(0, 17)[33], 940 << 6);
  EXPECT_EQ(buffer->PlaneRow(1, 8)[32], 64 << 6);
  EXPECT_EQ(buffer->PlaneRow(1, 8)[33], 960 << 6);

  // Buffer writes are what the texture reads.
  buffer->PlaneRow(0, 5)[7] = std::uint16_t(512 << 6);
  // The tolerance allows for float rounding in the unorm conversion.
  EXPECT_NEAR(planes.luma->Read(7, 5).r, Unorm16(512), 1e-6);
}

struct SizeCase {
  int width, height;
  std::uint32_t luma_w, luma_h, chroma_w, chroma_h;
};

TEST(TextureCache, PlaneTexturesHaveTheConversionsSizes) {
  auto cache = MakeCache();
  // For 33x17 the chroma texture is 16x8, halves rounded down, although the buffer's chroma plane
  // is 17x9. The textures follow these sizes, not the plane's.
  for (SizeCase c : {SizeCase{1984, 992, 1984, 992, 992, 496}, SizeCase{33, 17, 33, 17, 16, 8}}) {
    auto buffer = NewBuffer(c.width, c.height);
    WrappedPlanes planes = WrapPlanes(*cache, buffer.get());
    ASSERT_TRUE(planes.ok());
    EXPECT_EQ(planes.luma->Width(), c.luma_w);
    EXPECT_EQ(planes.luma->Height(), c.luma_h);
    EXPECT_EQ(planes.chroma->Width(), c.chroma_w);
    EXPECT_EQ(planes.chroma->Height(), c.chroma_h);
  }
}

TEST(TextureCache, GpuCopiesIntoAWrappedPlaneFillTheBuffer) {
  auto cache = MakeCache();
  constexpr int kWidth = 40, kHeight = 6;  // rows of 80 bytes in a 128-byte stride
  auto buffer = NewBuffer(kWidth, kHeight);
  gpu::Ref<gpu::Texture> luma;
  // This wraps plane 0 with an explicit width and height; the result receives the texture
  // reference.
  ASSERT_EQ(cache->CreateTextureFromImage(buffer.get(), gpu::PixelFormat::R16Unorm, kWidth, kHeight, 0, &luma),
            VideoStatus::kOk);

  gpu::TextureDescriptor d;
  d.format = gpu::PixelFormat::R16Unorm;
  d.width = kWidth;
  d.height = kHeight;
  auto source = gpu::Ref<gpu::Texture>::Adopt(gpu::DefaultDevice()->NewTexture(d));
  std::vector<std::uint16_t> pattern(kWidth * kHeight);
  // Every texel gets a distinct value: codes 64 to 303 shifted by 6, which all fit in 16 bits.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint16_t((64 + i) << 6);
  // The source rows are tightly packed at kWidth * 2 bytes, so the check below shows that the blit
  // re-strides them into the buffer's padded rows.
  ASSERT_TRUE(source->ReplaceRegion(0, 0, kWidth, kHeight, 0, pattern.data(), kWidth * 2));

  auto queue = gpu::Ref<gpu::CommandQueue>::Adopt(gpu::DefaultDevice()->NewCommandQueue());
  auto commands = gpu::Ref<gpu::CommandBuffer>::Adopt(queue->NewCommandBuffer());
  gpu::BlitCommandEncoder* blit = commands->NewBlitCommandEncoder();
  blit->CopyFromTexture(source.get(), luma.get());
  blit->EndEncoding();
  commands->Commit();
  // The wait must finish before the CPU reads the buffer, or the comparison could run ahead of the
  // copy.
  commands->WaitUntilCompleted();
  ASSERT_EQ(commands->Status(), gpu::CommandBufferStatus::Completed) << commands->Error();

  for (int y = 0; y < kHeight; ++y) {
    // Reading through PlaneRow compares only the pixel samples and skips each row's padding.
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(buffer->PlaneRow(0, y)[x], pattern[y * kWidth + x]) << x << "," << y;
  }
}

TEST(TextureCache, ATextureKeepsItsBufferOutOfThePool) {
  auto cache = MakeCache();
  // The pool uses default options (no minimum) at 64x32; the requests below use a threshold of 1.
  auto pool = PixelBufferPool::Create({}, {64, 32});
  PixelBufferRef buffer;
  ASSERT_EQ(pool->CreatePixelBuffer({1}, &buffer), VideoStatus::kOk);
  gpu::Ref<gpu::Texture> chroma;
  ASSERT_EQ(cache->CreateTextureFromImage(buffer.get(), gpu::PixelFormat::RG16Unorm, 32, 16, 1, &chroma),
            VideoStatus::kOk);
  // The view holds its own reference to the chroma texture's memory.
  auto view = gpu::Ref<gpu::Texture>::Adopt(chroma->NewTextureView(0));
  ASSERT_TRUE(view);
  // Dropping the only PixelBufferRef does not return the buffer, because the texture still holds
  // it. The count stays at 1, and the threshold of 1 refuses the next request.
  buffer.Reset();
  EXPECT_EQ(pool->OutstandingCount(), 1);
  PixelBufferRef refused;
  EXPECT_EQ(pool->CreatePixelBuffer({1}, &refused), VideoStatus::kWouldExceedAllocationThreshold);
  chroma.reset();
  EXPECT_EQ(pool->OutstandingCount(), 1) << "the view still uses the memory";
  view->Write(0, 0, glm::vec4(0.5f));
  view.reset();
  // Once the view is gone nothing holds the buffer, so it is back in the pool.
  EXPECT_EQ(pool->OutstandingCount(), 0);
}

TEST(TextureCache, RefusesFormatsAndSizesThePlaneCannotHold) {
  auto cache = MakeCache();
  auto buffer = NewBuffer(64, 32);
  struct Case {
    gpu::PixelFormat format;
    int width, height;
    std::size_t plane;
    VideoStatus expected;
  };
  // The first three cases refuse the format: RG16 on the luma plane, R16 on the chroma plane, and
  // BGRA8. The others refuse the region or plane: 65 columns in a 64-wide plane, 17 rows in a
  // 16-row chroma plane, zero width, and plane 2, which does not exist.
  for (Case c : {Case{gpu::PixelFormat::RG16Unorm, 64, 32, 0, VideoStatus::kInvalidPixelFormat},
                 Case{gpu::PixelFormat::R16Unorm, 32, 16, 1, VideoStatus::kInvalidPixelFormat},
                 Case{gpu::PixelFormat::BGRA8Unorm, 64, 32, 0, VideoStatus::kInvalidPixelFormat},
                 Case{gpu::PixelFormat::R16Unorm, 65, 32, 0, VideoStatus::kInvalidArgument},
                 Case{gpu::PixelFormat::RG16Unorm, 32, 17, 1, VideoStatus::kInvalidArgument},
                 Case{gpu::PixelFormat::R16Unorm, 0, 32, 0, VideoStatus::kInvalidArgument},
                 Case{gpu::PixelFormat::R16Unorm, 64, 32, 2, VideoStatus::kInvalidArgument}}) {
    gpu::Ref<gpu::Texture> texture;
    EXPECT_EQ(cache->CreateTextureFromImage(buffer.get(), c.format, c.width, c.height, c.plane, &texture), c.expected);
    // A refusal leaves the output texture empty.
    EXPECT_FALSE(texture);
  }
  // A count of 1 shows that no refusal path retained the buffer.
  EXPECT_EQ(buffer->RetainCount(), 1) << "refusals keep no reference";
  gpu::Ref<gpu::Texture> texture;
  EXPECT_EQ(cache->CreateTextureFromImage(nullptr, gpu::PixelFormat::R16Unorm, 1, 1, 0, &texture),
            VideoStatus::kInvalidArgument);
  EXPECT_FALSE(WrapPlanes(*cache, nullptr).ok());
  std::unique_ptr<TextureCache> none;
  // With no device the output stays null.
  EXPECT_EQ(TextureCache::Create(nullptr, &none), VideoStatus::kInvalidArgument);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qv::video
