// The kernel run directly through the GPU stand-in, against the per-sample
// reference, over the paths it takes: centred taps with and without gain and
// gamma, foveated filtering, sRGB and BGRA sources, odd sizes, clamped reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "conversion_math.h"
#include "conversion_reference.h"
#include "rgba2_to_nv12_kernel.h"
#include "test_textures.h"

namespace qv::media {
namespace {

using qv::gpu::PixelFormat;
using qv::gpu::Ref;
using testing::ReferenceParams;

struct KernelRun {
  ReferenceParams params;
  std::uint32_t chroma_width, chroma_height;
};

// Runs the kernel into fresh planes and returns luma and chroma codes.
testing::ReferencePicture RunKernel(qv::gpu::Texture* left, qv::gpu::Texture* right, const KernelRun& run) {
  RegisterRgba2ToNv12Kernel();
  auto* device = qv::gpu::DefaultDevice();
  std::string error;
  auto library = Ref<qv::gpu::Library>::Adopt(device->NewLibrary({kRgba2ToNv12KernelName}, &error));
  EXPECT_TRUE(library) << error;
  auto function = Ref<qv::gpu::Function>::Adopt(library->NewFunction(kRgba2ToNv12KernelName));
  auto pipeline = Ref<qv::gpu::ComputePipelineState>::Adopt(device->NewComputePipelineState(function.get(), &error));
  // The luma plane is twice the chroma plane each way, so chroma 37×21 gives luma 74×42; each eye
  // fills half the luma width.
  auto luma = testing::NewTexture(PixelFormat::R16Unorm, 2 * run.chroma_width, 2 * run.chroma_height);
  auto chroma = testing::NewTexture(PixelFormat::RG16Unorm, run.chroma_width, run.chroma_height);
  auto queue = Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  auto cb = Ref<qv::gpu::CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* enc = cb->NewComputeCommandEncoder();
  const auto& p = run.params;
  const std::uint32_t offsets[2] = {p.left_x, p.right_x};
  // The foveation constants are k followed by a fixed 1.
  const float fovea[2] = {p.k, 1.0f};
  enc->SetComputePipelineState(pipeline.get());
  enc->SetTexture(left, 0);
  enc->SetTexture(right, 1);
  enc->SetTexture(luma.get(), 2);
  enc->SetTexture(chroma.get(), 3);
  enc->SetBytes(offsets, sizeof offsets, 0);
  enc->SetBytes(&p.gamma_inv, 4, 1);
  enc->SetBytes(fovea, sizeof fovea, 2);
  enc->SetBytes(p.tan_h, sizeof p.tan_h, 3);
  enc->SetBytes(p.tan_v, sizeof p.tan_v, 4);
  enc->SetBytes(&p.gain, 4, 5);
  // One 16×16 group per chroma tile, rounded up: chroma width 37 needs 3 groups, so 48 thread
  // columns cover 37 samples.
  enc->DispatchThreadgroups({(run.chroma_width + 15) / 16, (run.chroma_height + 15) / 16, 1}, {16, 16, 1});
  enc->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_EQ(cb->Status(), qv::gpu::CommandBufferStatus::Completed) << cb->Error();

  testing::ReferencePicture out;
  out.width = luma->Width();
  out.height = luma->Height();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(luma->Row(y));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Ten-bit codes sit in the high bits of each 16-bit sample, so the low six bits must be zero
      // and shifting right by 6 recovers the code; 0x8000 gives 512.
      EXPECT_EQ(row[x] & 63, 0) << "codes sit in the top ten bits";
      out.luma.push_back(row[x] >> 6);
    }
  }
  for (std::uint32_t y = 0; y < chroma->Height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(chroma->Row(y));
    for (std::uint32_t x = 0; x < chroma->Width(); ++x) {
      // Each chroma texel holds Cb then Cr, so sample pairs are split into the two lists.
      out.cb.push_back(row[2 * x] >> 6);
      out.cr.push_back(row[2 * x + 1] >> 6);
    }
  }
  return out;
}

struct Case {
  const char* name;
  PixelFormat format;
  std::uint32_t cw, ch;  // chroma plane
  std::uint32_t src_w, src_h;
  ReferenceParams params;
};

class KernelMatchesReference : public ::testing::TestWithParam<Case> {};

TEST_P(KernelMatchesReference, BitForBit) {
  const Case& c = GetParam();
  auto left = testing::RandomTexture(c.format, c.src_w, c.src_h, 1);
  auto right = testing::RandomTexture(c.format, c.src_w, c.src_h, 2);
  const auto expected = testing::ReferenceConvert(*left, *right, c.cw, c.ch, c.params);
  const auto got = RunKernel(left.get(), right.get(), {c.params, c.cw, c.ch});
  // Sizes are checked before indexing. Mismatches are then counted rather than asserted one by
  // one, so a failure reports how many codes disagree.
  ASSERT_EQ(got.luma.size(), expected.luma.size());
  std::size_t luma_diffs = 0, chroma_diffs = 0;
  for (std::size_t i = 0; i < expected.luma.size(); ++i) luma_diffs += got.luma[i] != expected.luma[i];
  for (std::size_t i = 0; i < expected.cb.size(); ++i)
    chroma_diffs += (got.cb[i] != expected.cb[i]) + (got.cr[i] != expected.cr[i]);
  EXPECT_EQ(luma_diffs, 0u);
  EXPECT_EQ(chroma_diffs, 0u);
}

ReferenceParams Params(float k, float gamma_inv, float gain, std::uint32_t left_x = 0, std::uint32_t right_x = 0) {
  ReferenceParams p;
  p.k = k;
  p.gamma_inv = gamma_inv;
  p.gain = gain;
  p.left_x = left_x;
  p.right_x = right_x;
  const float h[4] = {1.1918f, 0.8391f, 0.8391f, 1.1918f};  // asymmetric, mirrored between eyes
  const float v[4] = {0.9325f, 1.2799f, 0.9500f, 1.2500f};
  for (int i = 0; i < 4; ++i) p.tan_h[i] = h[i], p.tan_v[i] = v[i];
  return p;
}

// Each eye's picture is cw wide and 2 × ch tall. In clamped_offsets, each eye reads 20 columns of
// a 25-wide source starting at columns 3 and 19, so the right eye asks for columns up to 38.
INSTANTIATE_TEST_SUITE_P(
    Paths, KernelMatchesReference,
    ::testing::Values(
        Case{"plain", PixelFormat::RGBA8Unorm, 40, 24, 40, 48, Params(0, 0, 1)},
        Case{"gamma_gain", PixelFormat::RGBA8Unorm, 40, 24, 40, 48, Params(0, 1.0f / 0.9f, 1.7f)},
        Case{"bgra_srgb_odd", PixelFormat::BGRA8Unorm_sRGB, 37, 21, 37, 42, Params(0.0005f, 1.0f / 0.9f, 1)},
        Case{"foveated", PixelFormat::RGBA8Unorm, 53, 35, 53, 70, Params(1.0f, 0, 1)},
        Case{"foveated_gamma_gain", PixelFormat::BGRA8Unorm, 53, 35, 53, 70, Params(2.5f, 1.0f / 0.9f, 0.5f)},
        Case{"foveated_srgb", PixelFormat::RGBA8Unorm_sRGB, 70, 17, 70, 34, Params(0.7f, 1.0f / 2.2f, 3.9f)},
        Case{"wide_groups", PixelFormat::RGBA8Unorm, 150, 5, 150, 10, Params(1.2f, 1.0f / 0.9f, 1)},
        // Source regions past the texture edge clamp instead of reading out of bounds.
        Case{"clamped_offsets", PixelFormat::RGBA8Unorm, 20, 10, 25, 16, Params(0, 1.0f / 0.9f, 1, 3, 19)},
        Case{"clamped_foveated", PixelFormat::RGBA8Unorm, 20, 10, 25, 16, Params(3.0f, 0, 2, 3, 19)},
        Case{"non_colour_source", PixelFormat::R16Unorm, 20, 10, 20, 20, Params(1.0f, 1.0f / 0.9f, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rgba2ToNv12Kernel, WithFoveationOffEachPixelIsItsSourceTexel) {
  // A gradient sweeps the codes; with k off the picture is the texels, 1:1.
  auto left = testing::RandomTexture(PixelFormat::RGBA8Unorm, 33, 30, 7);
  auto right = testing::RandomTexture(PixelFormat::RGBA8Unorm, 33, 30, 8);
  ReferenceParams p = Params(0.001f, 0, 1, 0, 0);
  // Chroma 33×15 gives a 66×30 luma plane. Columns 0–32 come from the left texture and 33–65 from
  // the right, and each is matched against the code of its texel's luma.
  const auto got = RunKernel(left.get(), right.get(), {p, 33, 15});
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 66; ++x) {
      const auto& tex = x < 33 ? *left : *right;
      const auto c = tex.Read(x % 33, y);
      ASSERT_EQ(got.luma[y * 66 + x], LumaCode(pax_y(c.x, c.y, c.z))) << x << "," << y;
    }
  }
}

TEST(Rgba2ToNv12Kernel, CodesAgreeWithDoublePrecisionMaths) {
  // Against the formulas in double precision (true pow, no float rounding),
  // codes may differ only where the exact value sits on a rounding edge.
  auto left = testing::RandomTexture(PixelFormat::RGBA8Unorm, 64, 64, 11);
  ReferenceParams p = Params(0, 1.0f / 0.9f, 1.3f);
  // Both eyes use the same texture, and only the left 64 of the 128 codes in each luma row are
  // checked.
  const auto got = RunKernel(left.get(), left.get(), {p, 64, 32});
  std::size_t off_by_one = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const auto c = left->Read(x, y);
      double rgb[3] = {c.x, c.y, c.z};
      // Gain 1.3 and then exponent 1/0.9, followed by BT.709 weights into video-range codes
      // 64..940; a luma of 0.5 gives 64 + 438 = 502.
      for (double& v : rgb) v = std::pow(v * 1.3, 1.0 / 0.9);
      const double code = std::clamp(std::round(64 + 876 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2])),
                                     64.0, 940.0);
      const int diff = std::abs(static_cast<int>(code) - got.luma[y * 128 + x]);
      ASSERT_LE(diff, 1);
      off_by_one += diff;
    }
  }
  // At most four of the 4096 codes may be off by one, and none by more.
  EXPECT_LE(off_by_one, 4u);
}

}  // namespace
}  // namespace qv::media
