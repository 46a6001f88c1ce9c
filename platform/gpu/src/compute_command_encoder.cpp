/*
 * Records compute dispatches into a command buffer and runs them later on the shared dispatch
 * pool. The setters hold the current pipeline, textures, buffers and inline bytes. Each Dispatch
 * copies them into a DispatchRecord, resolving buffer pointers and lengths, and appends a closure
 * to the owning command buffer. When the buffer runs, that closure checks the pipeline and
 * threadgroup size, and RunDispatch then calls the kernel once per threadgroup across the pool.
 * EndEncoding drops the encoder's own bindings and tells the owner, and any later dispatch is
 * ignored.
 */
#include "qv/gpu/compute_command_encoder.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "dispatch_pool.h"
#include "qv/gpu/command_buffer.h"

namespace qv::gpu {

namespace {

// Everything one dispatch needs, held until the command buffer has run.
struct DispatchRecord {
  Ref<ComputePipelineState> pipeline;
  std::array<Ref<Texture>, kMaxTextureBindings> textures;
  std::array<Ref<Buffer>, kMaxBufferBindings> buffers;
  std::array<std::vector<unsigned char>, kMaxBufferBindings> inline_bytes;
  KernelArguments args;
  DispatchGrid grid;
};

// Calls the kernel's optional setup once, then runs every threadgroup in parallel with the same
// setup state. Only the first exception message to reach the lock is kept, and the other groups
// still run.
bool RunDispatch(const DispatchRecord& record, std::string* error) {
  const KernelDefinition& kernel = record.pipeline->Definition();
  const DispatchGrid& grid = record.grid;
  std::shared_ptr<const void> state;
  if (kernel.setup) state = kernel.setup(record.args, grid);
  const std::uint64_t gx = grid.threadgroups.width, gy = grid.threadgroups.height;
  const std::uint64_t count = gx * gy * grid.threadgroups.depth;
  std::mutex failure_mutex;
  std::string failure;
  DispatchPool::Instance().Run(count, [&](std::uint64_t index) {
    // The flat index maps to a group with x varying fastest: with gx = 4 and gy = 3, index 17
    // gives x = 17 % 4 = 1, y = (17 / 4) % 3 = 1 and z = 17 / 12 = 1.
    const Size3 group{static_cast<std::uint32_t>(index % gx), static_cast<std::uint32_t>((index / gx) % gy),
                      static_cast<std::uint32_t>(index / (gx * gy))};
    try {
      kernel.run(record.args, grid, state.get(), group);
    } catch (const std::exception& e) {
      std::lock_guard lock(failure_mutex);
      if (failure.empty()) failure = e.what();
    }
  });
  if (failure.empty()) return true;
  *error = "kernel " + record.pipeline->FunctionName() + " failed: " + failure;
  return false;
}

}  // namespace

void ComputeCommandEncoder::SetComputePipelineState(ComputePipelineState* pipeline) {
  pipeline_ = Ref<ComputePipelineState>::Share(pipeline);
}

void ComputeCommandEncoder::SetTexture(Texture* texture, std::size_t index) {
  if (index < kMaxTextureBindings) textures_[index] = Ref<Texture>::Share(texture);
}

void ComputeCommandEncoder::SetBuffer(Buffer* buffer, std::size_t offset, std::size_t index) {
  if (index >= kMaxBufferBindings) return;
  buffers_[index] = Ref<Buffer>::Share(buffer);
  buffer_offsets_[index] = offset;
  inline_bytes_[index].clear();
}

void ComputeCommandEncoder::SetBytes(const void* bytes, std::size_t length, std::size_t index) {
  if (index >= kMaxBufferBindings) return;
  buffers_[index].reset();
  buffer_offsets_[index] = 0;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // Null bytes leave the slot empty, so Dispatch treats it as unbound.
  inline_bytes_[index].assign(p, p + (p ? length : 0));
}

void ComputeCommandEncoder::DispatchThreadgroups(Size3 threadgroups, Size3 threads_per_threadgroup) {
  Dispatch({threadgroups, threads_per_threadgroup,
            {threadgroups.width * threads_per_threadgroup.width, threadgroups.height * threads_per_threadgroup.height,
             threadgroups.depth * threads_per_threadgroup.depth}});
}

void ComputeCommandEncoder::DispatchThreads(Size3 threads, Size3 tpg) {
  // Rounds up so that every thread is covered: 100 threads at 32 per group give 4 groups. A zero
  // group size gives 0 groups, and the run-time check then rejects the dispatch.
  const auto groups = [](std::uint32_t n, std::uint32_t per) { return per ? (n + per - 1) / per : 0; };
  Dispatch({{groups(threads.width, tpg.width), groups(threads.height, tpg.height), groups(threads.depth, tpg.depth)},
            tpg,
            threads});
}

void ComputeCommandEncoder::Dispatch(const DispatchGrid& grid) {
  if (ended_) return;
  auto record = std::make_shared<DispatchRecord>();
  record->pipeline = pipeline_;
  record->grid = grid;
  for (std::size_t i = 0; i < kMaxTextureBindings; ++i) {
    record->textures[i] = textures_[i];
    record->args.textures[i] = textures_[i].get();
  }
  for (std::size_t i = 0; i < kMaxBufferBindings; ++i) {
    if (buffers_[i]) {
      record->buffers[i] = buffers_[i];
      const std::size_t length = buffers_[i]->Length();
      // Clamping the offset keeps the pointer inside the buffer, so an offset past the end yields
      // a zero-length binding.
      const std::size_t offset = std::min(buffer_offsets_[i], length);
      record->args.buffers[i] = static_cast<unsigned char*>(buffers_[i]->Contents()) + offset;
      record->args.buffer_lengths[i] = length - offset;
    } else if (!inline_bytes_[i].empty()) {
      // Inline bytes are copied into the record, so a later SetBytes cannot change what this
      // dispatch sees.
      record->inline_bytes[i] = inline_bytes_[i];
      record->args.buffers[i] = record->inline_bytes[i].data();
      record->args.buffer_lengths[i] = record->inline_bytes[i].size();
    }
  }
  owner_->Append([record](std::string* error) {
    const Size3& tpg = record->grid.threads_per_threadgroup;
    if (!record->pipeline) {
      *error = "dispatch without a compute pipeline";
      return false;
    }
    // The product is taken in 64 bits, so three 32-bit sides cannot overflow before the comparison
    // with the limit.
    if (tpg.width == 0 || tpg.height == 0 || tpg.depth == 0 ||
        std::uint64_t{tpg.width} * tpg.height * tpg.depth > kMaxThreadsPerThreadgroup) {
      *error = "threadgroup size out of range";
      return false;
    }
    return RunDispatch(*record, error);
  });
}

void ComputeCommandEncoder::EndEncoding() {
  if (ended_) return;
  ended_ = true;
  // The recorded dispatches hold what they use; the bindings are let go now
  // so that nothing outlives the command buffer's run.
  pipeline_.reset();
  for (auto& t : textures_) t.reset();
  for (auto& b : buffers_) b.reset();
  for (auto& bytes : inline_bytes_) bytes = {};
  owner_->EncoderEnded();
}

}  // namespace qv::gpu
