/*
 * Tests PixelBuffer directly. It checks plane sizes for the 10-bit biplanar 4:2:0 format from
 * large down to 1x1 and odd sizes, alignment of plane bases and row strides, and that the two
 * planes do not overlap. It also checks that bad sizes and formats are refused. Last, it checks
 * that PixelBufferRef copies, moves and detaches leave the count right, so the recycler is reached
 * exactly once at the last release.
 */
#include "qv/video/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qv/video/pixel_buffer_ref.h"

namespace qv::video {
namespace {

// The expected chroma sizes are halves rounded up: 33x17 gives 17x9 and 1x1 gives 1x1.
struct Geometry {
  int width, height;
  int chroma_width, chroma_height;
};

class PixelBufferGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(PixelBufferGeometry, PlanesHoldFourTwoZeroSamplesOnAlignedRows) {
  const Geometry g = GetParam();
  PixelBufferRef buffer =
      PixelBufferRef::Adopt(PixelBuffer::Allocate(g.width, g.height, kPixelFormat420YpCbCr10BiPlanarVideoRange));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->PlaneCount(), 2u);
  EXPECT_EQ(buffer->PlaneWidth(0), g.width);
  EXPECT_EQ(buffer->PlaneHeight(0), g.height);
  EXPECT_EQ(buffer->PlaneWidth(1), g.chroma_width);
  EXPECT_EQ(buffer->PlaneHeight(1), g.chroma_height);
  // A luma row holds one 16-bit sample per pixel, so it needs at least 2 bytes per pixel. A chroma
  // row holds a Cb, Cr pair per chroma pixel, so it needs at least 4 bytes.
  EXPECT_GE(buffer->BytesPerRow(0), std::size_t(g.width) * 2);
  EXPECT_GE(buffer->BytesPerRow(1), std::size_t(g.chroma_width) * 4);
  for (std::size_t plane = 0; plane < 2; ++plane) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->PlaneBaseAddress(plane)) % PixelBuffer::kRowAlignment, 0u);
    EXPECT_EQ(buffer->BytesPerRow(plane) % PixelBuffer::kRowAlignment, 0u);
  }
  // The planes do not overlap: plane 1 starts after the last luma row.
  EXPECT_GE(buffer->PlaneBaseAddress(1), buffer->PlaneBaseAddress(0) + buffer->PlaneSize(0));
  // Every sample is writable (ASan checks the bounds).
  for (std::size_t plane = 0; plane < 2; ++plane) {
    // Chroma pixels hold two interleaved samples, so a chroma row is written across twice its
    // plane width.
    const int samples = buffer->PlaneWidth(plane) * (plane == 0 ? 1 : 2);
    for (int y = 0; y < buffer->PlaneHeight(plane); ++y) {
      // Samples hold the 10-bit code shifted left by 6 into the 16-bit word.
      for (int x = 0; x < samples; ++x) buffer->PlaneRow(plane, y)[x] = std::uint16_t(940 << 6);
    }
  }
  // A plane index past the last gives a null base and zero width rather than failing.
  EXPECT_EQ(buffer->PlaneBaseAddress(2), nullptr);
  EXPECT_EQ(buffer->PlaneWidth(2), 0);
}

// These are a full-size frame, the smallest even size, odd width and height, and a single pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, PixelBufferGeometry,
                         ::testing::Values(Geometry{1984, 992, 992, 496}, Geometry{2, 2, 1, 1},
                                           Geometry{33, 17, 17, 9}, Geometry{1, 1, 1, 1}));

TEST(PixelBuffer, RefusesImpossibleSizesAndFormats) {
  EXPECT_EQ(PixelBuffer::Allocate(0, 10, kPixelFormat420YpCbCr10BiPlanarVideoRange), nullptr);
  EXPECT_EQ(PixelBuffer::Allocate(10, -1, kPixelFormat420YpCbCr10BiPlanarVideoRange), nullptr);
  // A width of 1 << 20 is refused as too large.
  EXPECT_EQ(PixelBuffer::Allocate(1 << 20, 16, kPixelFormat420YpCbCr10BiPlanarVideoRange), nullptr);
  // Only the 10-bit biplanar format is accepted; a 32-bit BGRA code is refused.
  EXPECT_EQ(PixelBuffer::Allocate(16, 16, FourCharCode('B', 'G', 'R', 'A')), nullptr);
}

// Counts buffers that reach a reference count of zero.
class CountingRecycler : public PixelBufferRecycler {
 public:
  // The recycler takes over disposal of a buffer at zero references. This one counts the call and
  // then frees the buffer with PixelBuffer::Free, so nothing leaks.
  void Recycle(PixelBuffer* buffer) override {
    ++recycled;
    PixelBuffer::Free(buffer);
  }
  int recycled = 0;
};

TEST(PixelBuffer, LastReleaseReachesTheRecyclerOnce) {
  auto recycler = std::make_shared<CountingRecycler>();
  // Allocate returns a buffer holding one reference owned by the caller; Adopt takes over that
  // reference without retaining again.
  PixelBuffer* raw = PixelBuffer::Allocate(16, 16, kPixelFormat420YpCbCr10BiPlanarVideoRange, recycler);
  ASSERT_NE(raw, nullptr);
  {
    PixelBufferRef first = PixelBufferRef::Adopt(raw);
    PixelBufferRef second = first;  // retains
    EXPECT_EQ(raw->RetainCount(), 2);
    PixelBufferRef third = std::move(second);  // moves, no count change
    EXPECT_EQ(raw->RetainCount(), 2);
    EXPECT_FALSE(second);
    // Detach hands the reference out without releasing it, so the count stays at 2 until the
    // explicit Release below balances it.
    PixelBuffer* detached = third.Detach();
    EXPECT_EQ(raw->RetainCount(), 2);
    detached->Release();
    EXPECT_EQ(raw->RetainCount(), 1);
    EXPECT_EQ(recycler->recycled, 0);
  }
  // At the end of the scope, the destructor of first drops the last reference, and the recycler
  // runs exactly once.
  EXPECT_EQ(recycler->recycled, 1);
}

}  // namespace
}  // namespace qv::video
