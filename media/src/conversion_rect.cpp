// tav_conv_rect: one eye pair into one pixel buffer, as one compute dispatch.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "composite_layer_kernel.h"
#include "conversion_settings.h"
#include "environment_seeding.h"
#include "layer_decode_kernel.h"
#include "qv/gpu/gpu.h"
#include "qv/video/texture_cache.h"
#include "rgba2_to_nv12_kernel.h"
#include "tav_conv.h"

namespace qv::media {

namespace {

using qv::gpu::Ref;

// The GPU objects of the conversion: made on first use, never freed. Only the
// send path touches them, one call at a time.
struct ConversionGpu {
  // Set by the first SetUp and never replaced afterwards; Ready compares the caller's device
  // against it.
  qv::gpu::Device* device = nullptr;
  Ref<qv::gpu::CommandQueue> queue;
  std::unique_ptr<qv::video::TextureCache> texture_cache;
  // The RGBA-to-NV12 pipeline; SetUp builds it last, and once it exists SetUp returns true right
  // away.
  Ref<qv::gpu::ComputePipelineState> pipeline;
  Ref<qv::gpu::ComputePipelineState> composite_pipeline;
  // Fills the decoded buffers that the composite pipeline reads at buffer index 1.
  Ref<qv::gpu::ComputePipelineState> decode_pipeline;
  // The layers' sub-images decoded for the compositing, one per distinct
  // image and rectangle of a call; they grow, and are reused call to call.
  std::vector<Ref<qv::gpu::Buffer>> decoded;
  // Copies of eye images that may not be drawn into, one per eye.
  Ref<qv::gpu::Texture> scratch[2];
  // Flipped by the first LogResolutionOnce; the exchange lets exactly one caller log even if two
  // race.
  std::atomic<bool> resolution_logged{false};

  // True only when every object exists and was made on the given device; otherwise ConvertRect
  // goes through SetUp.
  bool Ready(const qv::gpu::Device* of) const {
    return device == of && queue && texture_cache && pipeline && composite_pipeline && decode_pipeline;
  }
};

ConversionGpu& Gpu() {
  // A plain static, freed when the runtime library is unloaded.
  static ConversionGpu gpu;
  return gpu;
}

// Builds whatever is missing; what exists stays, so a failure is retried
// piece by piece on the next call.
Ref<qv::gpu::ComputePipelineState> NewPipeline(qv::gpu::Device* device, const char* name) {
  std::string error;
  // Each kernel gets its own library named after it; SetUp registers the kernel under this name
  // just before calling here.
  auto library = Ref<qv::gpu::Library>::Adopt(device->NewLibrary({name}, &error));
  if (!library) {
    spdlog::error("[conv] library compile failed: {}", error);
    return {};
  }
  auto function = Ref<qv::gpu::Function>::Adopt(library->NewFunction(name));
  auto pipeline = Ref<qv::gpu::ComputePipelineState>::Adopt(device->NewComputePipelineState(function.get(), &error));
  // A failed pipeline comes back as an empty Ref, which SetUp treats as failure of that piece.
  if (!pipeline) spdlog::error("[conv] pipeline create failed: {}", error);
  return pipeline;
}

bool SetUp(ConversionGpu& gpu, qv::gpu::Device* device) {
  if (!gpu.device) gpu.device = device;
  if (!gpu.composite_pipeline) {
    // Registration is idempotent, so a retry after an earlier failed build registers again without
    // harm.
    RegisterCompositeLayerKernel();
    gpu.composite_pipeline = NewPipeline(gpu.device, kCompositeLayerKernelName);
    if (!gpu.composite_pipeline) return false;
  }
  if (!gpu.decode_pipeline) {
    RegisterLayerDecodeKernel();
    gpu.decode_pipeline = NewPipeline(gpu.device, kLayerDecodeKernelName);
    if (!gpu.decode_pipeline) return false;
  }
  // A null queue fails this call and is retried on the next one.
  if (!gpu.queue) gpu.queue = Ref<qv::gpu::CommandQueue>::Adopt(gpu.device->NewCommandQueue());
  if (!gpu.queue) return false;
  // Failure is judged by the returned status, not by the pointer.
  if (!gpu.texture_cache && !qv::video::Succeeded(qv::video::TextureCache::Create(gpu.device, &gpu.texture_cache))) {
    spdlog::error("[conv] texture cache create failed");
    return false;
  }
  // Reaching here means every earlier piece exists, because each missing one returned false above.
  if (gpu.pipeline) return true;
  RegisterRgba2ToNv12Kernel();
  gpu.pipeline = NewPipeline(gpu.device, kRgba2ToNv12KernelName);
  return static_cast<bool>(gpu.pipeline);
}

std::string LabelOf(const qv::gpu::Texture& t) {
  // An empty label prints as "(unlabeled)" so that field of the one-time log line is never blank.
  std::string label = t.Label();
  return label.empty() ? "(unlabeled)" : label;
}

void LogResolutionOnce(ConversionGpu& gpu, const qv::video::PixelBuffer& buffer, const qv::gpu::Texture& left,
                       std::uint32_t left_x, const qv::gpu::Texture& right, std::uint32_t right_x) {
  // exchange returns the previous flag, so only the first caller in the process logs.
  if (gpu.resolution_logged.exchange(true)) return;
  spdlog::info(
      "[ServerBuild] kest-res: conv src left {}x{}(+{}) '{}' right {}x{}(+{}) '{}' fmt={} -> nv12 {}x{} (1:1 "
      "sample, no scale pass)",
      left.Width(), left.Height(), static_cast<int>(left_x), LabelOf(left), right.Width(), right.Height(),
      static_cast<int>(right_x), LabelOf(right), static_cast<unsigned long>(left.Format()), buffer.Width(),
      buffer.Height());
}

// Rounds up to whole 16-wide threadgroups: 1920 threads give 120 groups, 1921 give 121.
std::uint32_t GroupsFor(std::uint32_t threads) { return (threads + 15) / 16; }

// The eye's picture copied into the eye's scratch texture, which then stands
// in for it (from column 0). False when no copy could be made.
bool CopyToScratch(ConversionGpu& gpu, int eye, qv::gpu::Texture*& texture, std::uint32_t& x, std::uint32_t width) {
  // A picture that starts at or past the texture's right edge has nothing to copy, and the call
  // fails.
  if (x >= texture->Width()) return false;
  // The copy is clipped at the texture edge: a 2048-wide texture with x = 1500 and width 960
  // copies 548 columns.
  const std::uint32_t columns = std::min(width, texture->Width() - x);
  Ref<qv::gpu::Texture>& scratch = gpu.scratch[eye];
  // The scratch texture is remade only when format or size changes, so steady calls reuse it.
  if (!scratch || scratch->Format() != texture->Format() || scratch->Width() != columns ||
      scratch->Height() != texture->Height()) {
    qv::gpu::TextureDescriptor d;
    d.format = texture->Format();
    d.width = columns;
    d.height = texture->Height();
    scratch = Ref<qv::gpu::Texture>::Adopt(gpu.device->NewTexture(d));
    if (!scratch) return false;
  }
  const std::size_t bytes = columns * qv::gpu::BytesPerPixel(texture->Format());
  // Each row is copied on the host, starting x pixels into the source and at column 0 of the
  // scratch.
  for (std::uint32_t y = 0; y < texture->Height(); ++y)
    std::memcpy(scratch->Row(y), texture->Row(y) + x * qv::gpu::BytesPerPixel(texture->Format()), bytes);
  // The caller's texture and x are overwritten, so the layer draws and the NV12 pass all read the
  // copy.
  texture = scratch.get();
  x = 0;
  return true;
}

// The buffer holding the decoded sub-image of layer i: the one decoded for an
// earlier layer with the same image and rectangle, or a new decode dispatch.
// An image that is also an eye picture, which the layers before may have
// drawn into, is decoded anew. Null when no buffer could be made.
qv::gpu::Buffer* DecodedImage(ConversionGpu& gpu, qv::gpu::ComputeCommandEncoder* encoder,
                              qv::gpu::Texture* const eyes[2], const TavConvLayer* layers, std::uint32_t i,
                              std::vector<std::uint32_t>& slot_of, std::uint32_t& slots) {
  const TavConvLayer& layer = layers[i];
  const bool drawn_into = layer.texture == eyes[0] || layer.texture == eyes[1];
  // Linear search of the earlier layers; a match needs the same texture and all four rectangle
  // fields.
  for (std::uint32_t j = 0; j < i && !drawn_into; ++j) {
    const TavConvLayer& other = layers[j];
    // Earlier layers that were skipped or failed keep UINT32_MAX and are never matched, so a
    // duplicate of one gets its own decode.
    if (slot_of[j] != UINT32_MAX && other.texture == layer.texture && other.rect_x == layer.rect_x &&
        other.rect_y == layer.rect_y && other.rect_width == layer.rect_width &&
        other.rect_height == layer.rect_height) {
      slot_of[i] = slot_of[j];
      return gpu.decoded[slot_of[i]].get();
    }
  }
  // An empty or negative rectangle yields no buffer, and EncodeLayers then skips the layer.
  if (layer.rect_width <= 0 || layer.rect_height <= 0) return nullptr;
  const std::size_t bytes = LinearTexelBytes(layer.rect_width, layer.rect_height);
  // slots counts buffers claimed in this call; the vector only grows.
  if (gpu.decoded.size() <= slots) gpu.decoded.resize(slots + 1);
  Ref<qv::gpu::Buffer>& buffer = gpu.decoded[slots];
  // A buffer that is at least as large as needed is kept, so a smaller rectangle later does not
  // reallocate.
  if (!buffer || buffer->Length() < bytes) {
    buffer = Ref<qv::gpu::Buffer>::Adopt(gpu.device->NewBuffer(bytes));
    if (!buffer) return nullptr;
  }
  // The slot is claimed only once the buffer exists, so a failed allocation leaves slot_of[i] at
  // UINT32_MAX.
  slot_of[i] = slots++;
  LayerDecodeParams params;
  params.rect_x = layer.rect_x, params.rect_y = layer.rect_y;
  params.rect_width = layer.rect_width, params.rect_height = layer.rect_height;
  encoder->SetComputePipelineState(gpu.decode_pipeline.get());
  encoder->SetTexture(static_cast<qv::gpu::Texture*>(layer.texture), 0);
  encoder->SetBytes(&params, sizeof params, 0);
  encoder->SetBuffer(buffer.get(), 0, 1);
  const auto rows = static_cast<std::uint32_t>(layer.rect_height);
  // Rounded up, so a partial last band of rows is still decoded.
  encoder->DispatchThreadgroups({1, (rows + kLayerDecodeGroupRows - 1) / kLayerDecodeGroupRows, 1}, {1, 1, 1});
  return buffer.get();
}

// One dispatch per layer and eye, in order, over the box the layer may cover,
// after the one that decodes its sub-image.
void EncodeLayers(ConversionGpu& gpu, qv::gpu::ComputeCommandEncoder* encoder, qv::gpu::Texture* const eyes[2],
                  const std::uint32_t offsets[2], bool mono, const TavConvLayer* layers, std::uint32_t count,
                  std::uint32_t width, std::uint32_t height) {
  // slot_of maps each layer to its decoded-buffer slot, UINT32_MAX while it has none.
  std::vector<std::uint32_t> slot_of(count, UINT32_MAX);
  std::uint32_t slots = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TavConvLayer& layer = layers[i];
    // One picture serves both eyes: it gets the first eye's layers only.
    if (layer.eye > 1 || (mono && layer.eye == 1)) continue;
    CompositeParams params;
    params.layer = layer;
    // The picture's column offset in that eye's texture, which is 0 after a scratch copy.
    params.target_x = offsets[layer.eye];
    params.width = width;
    params.height = height;
    params.view = MakeLayerView(layer, width, height);
    // The box is clipped to the picture; an empty box skips both the decode and the draw.
    params.box = LayerBounds(layer, params.view, width, height);
    if (params.box.Empty()) continue;
    // When a decode is needed, its dispatch is encoded ahead of this layer's composite dispatch.
    qv::gpu::Buffer* decoded = DecodedImage(gpu, encoder, eyes, layers, i, slot_of, slots);
    if (decoded == nullptr) continue;
    // With kCompositeGroupRows = 8, a 50-row box gives (50 + 7) / 8 = 7 groups.
    const auto rows = static_cast<std::uint32_t>(params.box.y1 - params.box.y0);
    encoder->SetComputePipelineState(gpu.composite_pipeline.get());
    // The eye picture is written in place, so later layers and the NV12 pass see what earlier
    // layers drew.
    encoder->SetTexture(eyes[layer.eye], 0);
    encoder->SetTexture(static_cast<qv::gpu::Texture*>(layer.texture), 1);
    encoder->SetBytes(&params, sizeof params, 0);
    encoder->SetBuffer(decoded, 0, 1);
    encoder->DispatchThreadgroups({1, (rows + kCompositeGroupRows - 1) / kCompositeGroupRows, 1}, {1, 1, 1});
  }
}

int ConvertRect(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture, uint32_t right_x,
                const TavConvLayer* layers, std::uint32_t layer_count, std::uint32_t eye_flags) {
  // Returns -1 for null arguments, -2 for setup, scratch-copy or GPU failure, -3 for a plane-wrap
  // failure, and 0 on success.
  if (!pixel_buffer || !left_texture || !right_texture) return -1;
  auto* buffer = static_cast<qv::video::PixelBuffer*>(pixel_buffer);
  auto* left = static_cast<qv::gpu::Texture*>(left_texture);
  auto* right = static_cast<qv::gpu::Texture*>(right_texture);

  ConversionGpu& gpu = Gpu();
  if (!gpu.Ready(left->GetDevice()) && !SetUp(gpu, left->GetDevice())) return -2;
  LogResolutionOnce(gpu, *buffer, *left, left_x, *right, right_x);
  // Mono means both eyes read the same picture at the same offset.
  const bool mono = left == right && left_x == right_x;
  // Layers draw into the eye textures in place, so without TAV_CONV_EYES_WRITABLE the pictures are
  // copied first.
  if (layer_count > 0 && !(eye_flags & TAV_CONV_EYES_WRITABLE)) {
    // Each eye fills half the output width: a 3840-wide buffer gives 1920 columns per eye.
    const std::uint32_t width = buffer->Width() / 2;
    if (!CopyToScratch(gpu, 0, left, left_x, width)) return -2;
    if (mono) {
      // In mono the right eye points at the left scratch copy, so there is one picture and one
      // copy.
      right = left, right_x = left_x;
    } else if (!CopyToScratch(gpu, 1, right, right_x, width)) {
      return -2;
    }
  }

  qv::video::WrappedPlanes planes = qv::video::WrapPlanes(*gpu.texture_cache, buffer);
  if (!planes.ok()) {
    spdlog::error("[conv] plane wrap failed (ry={} rc={})", static_cast<int>(planes.luma_status),
                  static_cast<int>(planes.chroma_status));
    return -3;
  }

  ConversionSettings& s = Settings();
  // Seeding runs on every call before the settings are read into the locals that the kernel
  // receives.
  SeedGammaFromEnvironment(s);
  SeedFoveaFromEnvironment(s);
  SeedGainFromEnvironment(s);
  const std::uint32_t offsets[2] = {left_x, right_x};
  const float gamma_inv = s.gamma_inv.load();
  // k then fovea_aux, bound together at index 2.
  const float fovea[2] = {s.k.load(), s.fovea_aux.load()};
  float tan_h[4], tan_v[4];
  // Tangents in the order tav_conv_set_fovea_axes stores them: the left eye's pair, then the right
  // eye's.
  for (int i = 0; i < 4; ++i) tan_h[i] = s.tan_h[i].load(), tan_v[i] = s.tan_v[i].load();
  const float gain = s.gain.load();

  auto command_buffer = Ref<qv::gpu::CommandBuffer>::Adopt(gpu.queue->NewCommandBuffer());
  qv::gpu::ComputeCommandEncoder* encoder = command_buffer->NewComputeCommandEncoder();
  // The layer dispatches are encoded ahead of the NV12 dispatch on the same encoder.
  if (layer_count > 0) {
    qv::gpu::Texture* const eyes[2] = {left, right};
    EncodeLayers(gpu, encoder, eyes, offsets, mono, layers, layer_count, buffer->Width() / 2, buffer->Height());
  }
  encoder->SetComputePipelineState(gpu.pipeline.get());
  encoder->SetTexture(left, 0);
  encoder->SetTexture(right, 1);
  encoder->SetTexture(planes.luma.get(), 2);
  encoder->SetTexture(planes.chroma.get(), 3);
  encoder->SetBytes(offsets, sizeof offsets, 0);
  encoder->SetBytes(&gamma_inv, sizeof gamma_inv, 1);
  encoder->SetBytes(fovea, sizeof fovea, 2);
  encoder->SetBytes(tan_h, sizeof tan_h, 3);
  encoder->SetBytes(tan_v, sizeof tan_v, 4);
  encoder->SetBytes(&gain, sizeof gain, 5);
  const std::uint32_t chroma_width = planes.chroma->Width(), chroma_height = planes.chroma->Height();
  // One thread per chroma sample, each standing for a 2 x 2 block; a 960 x 540 chroma plane gives
  // 60 x 34 groups.
  encoder->DispatchThreadgroups({GroupsFor(chroma_width), GroupsFor(chroma_height), 1}, {16, 16, 1});
  encoder->EndEncoding();

  // t0 is taken before Commit, so the wall time covers queueing plus GPU work; WaitUntilCompleted
  // makes the call synchronous.
  const double t0 = qv::gpu::HostTimeSeconds();
  command_buffer->Commit();
  command_buffer->WaitUntilCompleted();
  const double now = qv::gpu::HostTimeSeconds();
  s.last_wall_ms.store((now - t0) * 1000.0);
  s.last_gpu_ms.store((command_buffer->GPUEndTime() - command_buffer->GPUStartTime()) * 1000.0);
  // Queue time is the GPU start minus the host time before commit, clamped at 0 so it is never
  // negative.
  s.last_queue_ms.store(std::max((command_buffer->GPUStartTime() - t0) * 1000.0, 0.0));

  // The timings above are stored even when the run failed.
  if (command_buffer->Status() != qv::gpu::CommandBufferStatus::Completed) {
    // Reported, not passed off as a finished picture.
    spdlog::error("[conv] conversion failed on the GPU: {}", command_buffer->Error());
    return -2;
  }
  return 0;
}

}  // namespace

}  // namespace qv::media

extern "C" int tav_conv_rect(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture,
                             uint32_t right_x) {
  // No layers, so eye_flags has no effect.
  return qv::media::ConvertRect(pixel_buffer, left_texture, left_x, right_texture, right_x, nullptr, 0, 0);
}

extern "C" int tav_conv_rect_layers(void* pixel_buffer, void* left_texture, uint32_t left_x, void* right_texture,
                                    uint32_t right_x, const TavConvLayer* layers, uint32_t layer_count,
                                    uint32_t eye_flags) {
  // Rejected before any GPU work: a null layer array with a nonzero count, or any layer without a
  // texture.
  if (layer_count > 0 && layers == nullptr) return -1;
  for (uint32_t i = 0; i < layer_count; ++i)
    if (layers[i].texture == nullptr) return -1;
  return qv::media::ConvertRect(pixel_buffer, left_texture, left_x, right_texture, right_x, layers, layer_count,
                                eye_flags);
}
