// The depth read-back: a cached pipeline per device, one dispatch per call,
// and the copy of the small map into the caller's bytes.
#include "streaming/depth_readback.h"

#include <spdlog/spdlog.h>

#include <qv/gpu/buffer.h>
#include <qv/gpu/command_buffer.h>
#include <qv/gpu/command_queue.h>
#include <qv/gpu/compute_command_encoder.h>
#include <qv/gpu/device.h>
#include <qv/gpu/library.h>
#include <qv/gpu/texture.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "config/diag_log.h"
#include "quorvane/tunables.h"

namespace kest {
namespace {

using qv::gpu::Ref;

// The stand-in's SIMD group width, as a Metal pipeline reports it.
constexpr uint32_t kThreadExecutionWidth = 32;
// Storage mode "shared": every stand-in texture lives in host memory.
constexpr int kStorageModeShared = 0;

// Cached state shared by all read-backs: one queue and one pipeline, built for one device. The
// mutex guards building and reading these fields, and a request for a different device rebuilds
// them.
struct ReadbackPipeline {
  std::mutex mutex;
  qv::gpu::Device* device = nullptr;
  Ref<qv::gpu::CommandQueue> queue;
  Ref<qv::gpu::ComputePipelineState> pipeline;
};

// A function-local static, so it is initialised on first use, and the language makes that
// initialisation thread-safe.
ReadbackPipeline& Pipeline() {
  // A plain static, freed when the runtime library is unloaded.
  static ReadbackPipeline pipeline;
  return pipeline;
}

// Builds the pipeline for device; called with the mutex held. A failure
// caches nothing, so the next read-back tries again.
bool BuildPipeline(ReadbackPipeline& state, qv::gpu::Device* device) {
  // The pooling choice is read at each build. A change to KEST_DEPTH_POOL therefore takes effect
  // only when a pipeline is next built, on first use or on a device change.
  const bool use_max = DepthPoolIsMax(qv::tunables::Text("KEST_DEPTH_POOL"));
  DiagLog("kest-D29-meanpool", DepthPoolLabel(use_max));
  // Registering before NewLibrary means the library built next uses the chosen mean or max kernel.
  RegisterDepthDownsampleKernel(use_max);
  std::string error;
  auto library = Ref<qv::gpu::Library>::Adopt(device->NewLibrary({kDepthDownsampleKernelName}, &error));
  if (!library) {
    spdlog::warn("[ServerBuild] kest-9f-depthstream: kernel compile failed: {}", error.empty() ? "unknown" : error);
    return false;
  }
  auto function = Ref<qv::gpu::Function>::Adopt(library->NewFunction(kDepthDownsampleKernelName));
  if (!function) return false;
  auto pipeline = Ref<qv::gpu::ComputePipelineState>::Adopt(device->NewComputePipelineState(function.get(), &error));
  if (!pipeline) {
    spdlog::warn("[ServerBuild] kest-9f-depthstream: pipeline failed: {}", error.empty() ? "unknown" : error);
    return false;
  }
  auto queue = Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  if (!queue) return false;
  // The state is written only after every object was created, so a failure at any step leaves the
  // cached fields as they were.
  state.device = device;
  state.queue = std::move(queue);
  state.pipeline = std::move(pipeline);
  return true;
}

}  // namespace

// Only the exact string "max" selects max pooling; null, empty or "MAX" all select the mean.
bool DepthPoolIsMax(const char* value) { return value != nullptr && std::strcmp(value, "max") == 0; }

std::string DepthPoolLabel(bool use_max) {
  return use_max ? "depth downsample = MIN-POOL(max, legacy)" : "depth downsample = MEAN(inverse-depth, default)";
}

bool DepthReadbackU16(qv::gpu::Device* device, qv::gpu::Texture* depth, uint16_t width, uint16_t height,
                      std::vector<uint8_t>* bytes, double* center, int* pixel_format, DepthReadbackDiag* diag) {
  // The sentinels are set first, so every early return leaves -1 in the outputs it did not reach.
  if (center) *center = -1.0;
  if (pixel_format) *pixel_format = -1;
  if (device == nullptr || depth == nullptr || bytes == nullptr || width == 0 || height == 0) return false;
  // The format is reported even when the texture then turns out to have zero size and the call
  // fails.
  if (pixel_format) *pixel_format = static_cast<int>(depth->Format());
  if (depth->Width() == 0 || depth->Height() == 0) return false;

  ReadbackPipeline& state = Pipeline();
  Ref<qv::gpu::CommandQueue> queue;
  Ref<qv::gpu::ComputePipelineState> pipeline;
  Ref<qv::gpu::Buffer> output;
  {
    std::lock_guard lock(state.mutex);
    // The pipeline is built when none exists or when it belongs to another device. The references
    // are copied under the lock so the dispatch and wait run without holding the mutex.
    if (!(state.pipeline && state.device == device) && !BuildPipeline(state, device)) return false;
    queue = state.queue;
    pipeline = state.pipeline;
    // The buffer holds one uint16 per map value; for example, a 64 x 64 map takes 8192 bytes.
    output = Ref<qv::gpu::Buffer>::Adopt(device->NewBuffer(static_cast<size_t>(width) * height * sizeof(uint16_t)));
  }
  if (!queue || !output) return false;

  // The order matches the kernel's Sizes struct: source width and height, then output width and
  // height. These values are bound at buffer index 1.
  const uint32_t sizes[4] = {depth->Width(), depth->Height(), width, height};
  auto command_buffer = Ref<qv::gpu::CommandBuffer>::Adopt(queue->NewCommandBuffer());
  if (!command_buffer) return false;
  qv::gpu::ComputeCommandEncoder* encoder = command_buffer->NewComputeCommandEncoder();
  if (encoder == nullptr) return false;
  encoder->SetComputePipelineState(pipeline.get());
  encoder->SetTexture(depth, 0);
  encoder->SetBuffer(output.get(), 0, 0);
  encoder->SetBytes(sizes, sizeof sizes, 1);
  // Each group is one SIMD width wide and as tall as the pipeline's thread limit allows, both
  // clamped to the map. A limit of 1024 gives 32 x 32 groups; a 16 x 8 map gets a single 16 x 8
  // group.
  const uint32_t group_width = std::min<uint32_t>(kThreadExecutionWidth, width);
  const uint32_t group_height = std::min<uint32_t>(
      std::max<uint32_t>(pipeline->MaxTotalThreadsPerThreadgroup() / kThreadExecutionWidth, 1), height);
  encoder->DispatchThreads({width, height, 1}, {group_width, group_height, 1});
  encoder->EndEncoding();
  command_buffer->Commit();
  // Blocks the calling thread until the GPU finishes. Any status other than Completed returns
  // false before bytes is resized.
  command_buffer->WaitUntilCompleted();
  if (command_buffer->Status() != qv::gpu::CommandBufferStatus::Completed) return false;

  const size_t count = static_cast<size_t>(width) * height;
  const auto* values = static_cast<const uint16_t*>(output->Contents());
  // The values are written low byte first by hand, so the output is little-endian whatever the
  // host order.
  bytes->resize(count * sizeof(uint16_t));
  size_t nonzero = 0;
  uint16_t largest = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = values[i];
    (*bytes)[2 * i] = static_cast<uint8_t>(v & 0xFF);
    (*bytes)[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    nonzero += v != 0;
    largest = std::max(largest, v);
  }
  // The centre index is (height/2)*width + width/2; for a 64 x 64 map that is 32*64 + 32 = 2080.
  if (center) *center = values[static_cast<size_t>(height / 2) * width + width / 2] / 65535.0;
  if (diag) {
    // raw_min and storage_mode are fixed values. raw_max and nonzero_share come from the map
    // itself; for example, 1024 non-zero values out of 4096 gives 0.25.
    diag->raw_min = 0.0;
    diag->raw_max = largest / 65535.0;
    diag->nonzero_share = static_cast<double>(nonzero) / static_cast<double>(count);
    diag->storage_mode = kStorageModeShared;
  }
  return true;
}

}  // namespace kest
