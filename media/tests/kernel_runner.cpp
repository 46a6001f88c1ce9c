/*
 * Builds a compute pipeline for the RGBA-to-NV12 kernel and runs it once over the two eye
 * textures. It writes a full-size single-channel 16-bit luma plane and a half-size two-channel
 * chroma plane. It then reads both planes back as 10-bit codes into a ReferencePicture. The eye
 * textures take texture slots 0 and 1, the output planes slots 2 and 3, and the ReferenceParams
 * values byte slots 0 to 5. The call waits for the command buffer to finish, so the readback sees
 * the finished planes.
 */
#include "kernel_runner.h"

#include <gtest/gtest.h>

#include <string>

#include "rgba2_to_nv12_kernel.h"
#include "test_textures.h"

namespace qv::media::testing {

using qv::gpu::Ref;

ReferencePicture RunConversionKernel(qv::gpu::Texture* left, qv::gpu::Texture* right, const ReferenceParams& p,
                                     std::uint32_t cw, std::uint32_t ch) {
  RegisterRgba2ToNv12Kernel();
  auto* device = qv::gpu::DefaultDevice();
  std::string error;
  auto library = Ref<qv::gpu::Library>::Adopt(device->NewLibrary({kRgba2ToNv12KernelName}, &error));
  EXPECT_TRUE(library) << error;
  auto function = Ref<qv::gpu::Function>::Adopt(library->NewFunction(kRgba2ToNv12KernelName));
  auto pipeline = Ref<qv::gpu::ComputePipelineState>::Adopt(device->NewComputePipelineState(function.get(), &error));
  // Each chroma sample covers a 2x2 block of luma, so cw=20 and ch=16 give a 40x32 luma plane and
  // a 20x16 chroma plane.
  auto luma = NewTexture(qv::gpu::PixelFormat::R16Unorm, 2 * cw, 2 * ch);
  auto chroma = NewTexture(qv::gpu::PixelFormat::RG16Unorm, cw, ch);
  auto queue = Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  auto cb = Ref<qv::gpu::CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* enc = cb->NewComputeCommandEncoder();
  const std::uint32_t offsets[2] = {p.left_x, p.right_x};
  // The second value passed beside p.k is always 1.0f.
  const float fovea[2] = {p.k, 1.0f};
  enc->SetComputePipelineState(pipeline.get());
  enc->SetTexture(left, 0);
  enc->SetTexture(right, 1);
  enc->SetTexture(luma.get(), 2);
  enc->SetTexture(chroma.get(), 3);
  enc->SetBytes(offsets, sizeof offsets, 0);
  // Only 4 bytes, one 32-bit value, are passed for gamma_inv here and for gain below.
  enc->SetBytes(&p.gamma_inv, 4, 1);
  enc->SetBytes(fovea, sizeof fovea, 2);
  enc->SetBytes(p.tan_h, sizeof p.tan_h, 3);
  enc->SetBytes(p.tan_v, sizeof p.tan_v, 4);
  enc->SetBytes(&p.gain, 4, 5);
  // One thread per chroma sample in 16x16 groups, rounded up, so cw=20 gives 2 groups, or 32
  // threads, across.
  enc->DispatchThreadgroups({(cw + 15) / 16, (ch + 15) / 16, 1}, {16, 16, 1});
  enc->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  // EXPECT rather than ASSERT, so a failed run still reaches the readback and the caller's
  // comparisons.
  EXPECT_EQ(cb->Status(), qv::gpu::CommandBufferStatus::Completed) << cb->Error();

  ReferencePicture out;
  out.width = luma->Width();
  out.height = luma->Height();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(luma->Row(y));
    // Keeps the top 10 bits of each 16-bit code, so 0xFFC0 becomes 1023.
    for (std::uint32_t x = 0; x < out.width; ++x) out.luma.push_back(row[x] >> 6);
  }
  for (std::uint32_t y = 0; y < ch; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(chroma->Row(y));
    for (std::uint32_t x = 0; x < cw; ++x) {
      // Each chroma texel holds two 16-bit channels: the even one is read as cb and the odd one as
      // cr.
      out.cb.push_back(row[2 * x] >> 6);
      out.cr.push_back(row[2 * x + 1] >> 6);
    }
  }
  return out;
}

}  // namespace qv::media::testing
