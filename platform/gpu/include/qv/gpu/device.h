// The GPU device: the factory of every other object.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "qv/gpu/object.h"
#include "qv/gpu/texture_descriptor.h"

namespace qv::gpu {

class Buffer;
class CommandQueue;
class ComputePipelineState;
class Function;
class Library;
class SharedEvent;
class Texture;

class Device : public Object {
 public:
  std::string Name() const;

  // Every New* call returns an object the caller owns (one reference), or
  // null on invalid arguments.
  Texture* NewTexture(const TextureDescriptor& descriptor);
  // Wraps memory someone else owns, without copying. bytes_per_row may be 0
  // for tightly packed rows; slices follow each other at height rows apart.
  // on_release runs once when the texture and every view of it are gone.
  Texture* NewTextureWithBytesNoCopy(const TextureDescriptor& descriptor, void* bytes,
                                     std::size_t bytes_per_row, std::function<void()> on_release);
  Buffer* NewBuffer(std::size_t length);
  Buffer* NewBuffer(const void* bytes, std::size_t length);
  SharedEvent* NewSharedEvent();
  CommandQueue* NewCommandQueue();
  // "Compiles" a library of registered kernels. Fails, with a message in
  // *error, when a name is not registered.
  Library* NewLibrary(const std::vector<std::string>& function_names, std::string* error);
  ComputePipelineState* NewComputePipelineState(const Function* function, std::string* error);

 private:
  friend Device* DefaultDevice();
  Device() = default;
  ~Device() override = default;
};

// The process's device. It lives until the process ends; callers that keep it
// may Retain/Release it like any object.
Device* DefaultDevice();

}  // namespace qv::gpu

// C lookup of the same device, for code that resolves it at run time.
extern "C" void* qv_gpu_default_device(void);
