/*
 * Creates the objects the CPU-backed device hands out: textures, buffers, events, queues,
 * libraries and pipelines, returning null on bad input. Textures are first checked against size,
 * slice and type limits. NewTexture owns zeroed, aligned storage, while the no-copy variant wraps
 * the caller's memory and keeps their release callback. Libraries resolve their function names
 * against the process-wide kernel registry and fail as a whole if any name is missing.
 */
#include "qv/gpu/device.h"

#include <cstdlib>
#include <cstring>

#include "kernel_registry.h"
#include "qv/gpu/buffer.h"
#include "qv/gpu/command_queue.h"
#include "qv/gpu/library.h"
#include "qv/gpu/shared_event.h"
#include "qv/gpu/texture.h"
#include "texture_storage.h"

namespace qv::gpu {

namespace {

constexpr std::uint32_t kMaxTextureSide = 16384;
constexpr std::uint32_t kMaxArrayLength = 2048;

bool IsValid(const TextureDescriptor& d) {
  if (!IsKnownFormat(d.format) || d.width == 0 || d.height == 0 || d.width > kMaxTextureSide ||
      d.height > kMaxTextureSide || d.array_length == 0 || d.array_length > kMaxArrayLength)
    return false;
  // A plain 2D texture must have exactly one slice; the only other type accepted is a 2D array.
  if (d.type == TextureType::Type2D) return d.array_length == 1;
  return d.type == TextureType::Type2DArray;
}

}  // namespace

std::string Device::Name() const { return "Quorvane CPU GPU"; }

Texture* Device::NewTexture(const TextureDescriptor& d) {
  if (!IsValid(d)) return nullptr;
  const std::size_t row = d.width * BytesPerPixel(d.format);
  const std::size_t total = row * d.height * d.array_length;
  auto storage = std::make_shared<TextureStorage>();
  // Rows of whole cache lines at the start let kernels use aligned vectors.
  storage->owned = static_cast<std::uint8_t*>(std::aligned_alloc(64, (total + 63) / 64 * 64));
  if (!storage->owned) return nullptr;
  // Only the texel bytes are cleared; the padding added by rounding is left as it is.
  std::memset(storage->owned, 0, total);
  return new Texture(this, d, storage, storage->owned, row);
}

Texture* Device::NewTextureWithBytesNoCopy(const TextureDescriptor& d, void* bytes, std::size_t bytes_per_row,
                                           std::function<void()> on_release) {
  if (!IsValid(d) || !bytes) return nullptr;
  const std::size_t packed = d.width * BytesPerPixel(d.format);
  // A stride of zero means tightly packed rows, and a stride smaller than one packed row is
  // refused.
  if (bytes_per_row == 0) bytes_per_row = packed;
  if (bytes_per_row < packed) return nullptr;
  auto storage = std::make_shared<TextureStorage>();
  storage->on_release = std::move(on_release);
  return new Texture(this, d, storage, static_cast<std::uint8_t*>(bytes), bytes_per_row);
}

Buffer* Device::NewBuffer(std::size_t length) { return new Buffer(this, length); }

Buffer* Device::NewBuffer(const void* bytes, std::size_t length) {
  auto* buffer = new Buffer(this, length);
  if (bytes && length) std::memcpy(buffer->Contents(), bytes, length);
  return buffer;
}

SharedEvent* Device::NewSharedEvent() { return new SharedEvent(this); }

CommandQueue* Device::NewCommandQueue() { return new CommandQueue(this); }

Library* Device::NewLibrary(const std::vector<std::string>& function_names, std::string* error) {
  std::vector<KernelDefinition> definitions;
  std::string missing;
  for (const auto& name : function_names) {
    if (auto found = FindKernel(name)) {
      definitions.push_back(*found);
    } else {
      // Unknown names are collected comma-separated, so the error lists each one.
      missing += (missing.empty() ? "" : ", ") + name;
    }
  }
  // An empty name list is an error too.
  if (function_names.empty()) missing = "(no functions)";
  if (!missing.empty()) {
    if (error) *error = "undefined kernel function: " + missing;
    return nullptr;
  }
  return new Library(this, function_names, std::move(definitions));
}

ComputePipelineState* Device::NewComputePipelineState(const Function* function, std::string* error) {
  // A function whose definition has no run callback cannot become a pipeline.
  if (!function || !function->Definition().run) {
    if (error) *error = "no compute function";
    return nullptr;
  }
  return new ComputePipelineState(this, function->Name(), function->Definition());
}

Device* DefaultDevice() {
  // One device for the process; never destroyed, like the system's GPU.
  static Device* device = new Device;
  return device;
}

}  // namespace qv::gpu

extern "C" void* qv_gpu_default_device(void) { return qv::gpu::DefaultDevice(); }
