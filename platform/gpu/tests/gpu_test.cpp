/*
 * Exercises the qv::gpu device through its public calls: textures and their views, shared events,
 * command queues and buffers, blit and compute encoders, registered CPU kernels and object
 * lifetimes. Most tests adopt new device objects into Ref handles, encode work, commit, wait for
 * completion, then check statuses, timestamps and the bytes left in textures or buffers. Several
 * tests hold a queue behind a shared event so they can look at state before the work runs. The
 * compute tests share file-level globals, guarded by one mutex, that record which threads and
 * cores ran threadgroups.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qv/gpu/gpu.h"
#include "qv/gpu/sampler.h"

using namespace qv::gpu;

namespace {

// More than one slice makes the texture a 2D array, because the device rejects a plain 2D type
// with array_length above 1. The Ref adopts the reference NewTexture returns, so dropping the Ref
// releases the texture.
Ref<Texture> MakeTexture(PixelFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t slices = 1) {
  TextureDescriptor d;
  d.type = slices > 1 ? TextureType::Type2DArray : TextureType::Type2D;
  d.format = format;
  d.width = w;
  d.height = h;
  d.array_length = slices;
  return Ref<Texture>::Adopt(DefaultDevice()->NewTexture(d));
}

// Each test makes its own queue, so the order of work in one test never depends on another test.
Ref<CommandQueue> MakeQueue() { return Ref<CommandQueue>::Adopt(DefaultDevice()->NewCommandQueue()); }

}  // namespace

// The device is one process-wide object, and the C entry point hands back the same pointer as
// void*.
TEST(GpuDevice, DefaultDeviceIsOneObjectAlsoThroughC) {
  EXPECT_EQ(DefaultDevice(), DefaultDevice());
  EXPECT_EQ(qv_gpu_default_device(), static_cast<void*>(DefaultDevice()));
}

// Each step changes one field at a time: zero width, then two slices on a plain 2D type, then an
// invalid format.
TEST(GpuDevice, RejectsInvalidTextureDescriptors) {
  TextureDescriptor d;
  d.width = 0;
  EXPECT_EQ(DefaultDevice()->NewTexture(d), nullptr);
  d.width = 4;
  d.array_length = 2;  // a plain 2D texture has one slice
  EXPECT_EQ(DefaultDevice()->NewTexture(d), nullptr);
  d.array_length = 1;
  d.format = PixelFormat::Invalid;
  EXPECT_EQ(DefaultDevice()->NewTexture(d), nullptr);
}

// Twenty buffers are committed on one queue, and only buffer 0 waits on the event; the rest must
// still finish after it, in commit order.
TEST(GpuQueue, RunsCommandBuffersInCommitOrder) {
  auto queue = MakeQueue();
  auto gate = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  std::mutex mutex;
  std::vector<int> order;
  std::vector<Ref<CommandBuffer>> buffers;
  for (int i = 0; i < 20; ++i) {
    auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
    // The first buffer holds the queue until the CPU opens the gate; the
    // others must still run after it, in order.
    if (i == 0) cb->EncodeWaitForEvent(gate.get(), 1);
    // The handler captures i by value and appends under the mutex, because handlers run on the
    // queue's side while the test thread reads order.
    cb->AddCompletedHandler([&, i](CommandBuffer*) {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    cb->Commit();
    buffers.push_back(cb);
  }
  // The 30 ms pause gives a queue that ignored the wait time to run later buffers, so an empty
  // order afterwards shows buffer 0 is holding back the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  // A buffer queued behind the gate still reports Committed, not Completed or Error.
  EXPECT_EQ(buffers[5]->Status(), CommandBufferStatus::Committed);
  gate->SetSignaledValue(1);
  // Completion is in commit order, so waiting on the last buffer covers all twenty.
  buffers.back()->WaitUntilCompleted();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  for (auto& cb : buffers) {
    EXPECT_EQ(cb->Status(), CommandBufferStatus::Completed);
    // Within each buffer the GPU times are positive and ordered.
    EXPECT_GT(cb->GPUStartTime(), 0.0);
    EXPECT_GE(cb->GPUEndTime(), cb->GPUStartTime());
  }
  // Buffer 1 starts no earlier than buffer 0 ends, so buffers on one queue do not overlap.
  EXPECT_GE(buffers[1]->GPUStartTime(), buffers[0]->GPUEndTime());
}

// With the value at 4, waits for 4 and 3 succeed at once even with a zero timeout. A wait for 5
// fails after the 40 ms timeout; the check allows 39 ms for clock granularity.
TEST(GpuEvent, WaitTimesOutWhenNotSignalled) {
  auto event = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  event->SetSignaledValue(4);
  EXPECT_TRUE(event->WaitUntilSignaledValue(4, 0));
  EXPECT_TRUE(event->WaitUntilSignaledValue(3, 0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->WaitUntilSignaledValue(5, 40));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(39));
}

// The signaller sleeps 10 ms so the main thread is most likely already waiting. The 10 s timeout
// only bounds a hang.
TEST(GpuEvent, WaitWakesWhenAnotherThreadSignals) {
  auto event = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event->SetSignaledValue(7);
  });
  EXPECT_TRUE(event->WaitUntilSignaledValue(7, 10000));
  signaller.join();
  EXPECT_EQ(event->SignaledValue(), 7u);
}

// The signal is encoded after the blit, so reaching value 3 means the copy has already been done.
TEST(GpuEvent, CommandBufferSignalsAfterItsWork) {
  auto queue = MakeQueue();
  auto event = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  auto src = MakeTexture(PixelFormat::RGBA8Unorm, 8, 8);
  auto dst = MakeTexture(PixelFormat::RGBA8Unorm, 8, 8);
  // The fill covers the whole source slice: 8 × 8 pixels × 4 bytes = 256 bytes.
  std::memset(src->Data(), 0x5a, src->BytesPerSlice());
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* blit = cb->NewBlitCommandEncoder();
  blit->CopyFromTexture(src.get(), dst.get());
  blit->EndEncoding();
  cb->EncodeSignalEvent(event.get(), 3);
  cb->Commit();
  ASSERT_TRUE(event->WaitUntilSignaledValue(3, 10000));
  // Byte 63 is the alpha byte of pixel 15, well inside the copied 256 bytes.
  EXPECT_EQ(dst->Data()[63], 0x5a);  // the copy is done when the event says so
  // The event only shows that the copy is done, so the test also waits for the buffer itself
  // before its Refs go.
  cb->WaitUntilCompleted();
}

// A listener for 2 does not run when the value is 1, and runs with the value 5 once 5 is set. A
// listener for 4 added when the value is already 5 runs during NotifyListener itself, and sees 5,
// recorded as 105.
TEST(GpuEvent, ListenerRunsOnceTheValueIsReached) {
  auto event = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  std::vector<std::uint64_t> seen;
  event->NotifyListener(2, [&](SharedEvent*, std::uint64_t v) { seen.push_back(v); });
  event->SetSignaledValue(1);
  EXPECT_TRUE(seen.empty());
  event->SetSignaledValue(5);
  event->NotifyListener(4, [&](SharedEvent*, std::uint64_t v) { seen.push_back(v + 100); });
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{5, 105}));
}

// The array has three 4×3 BGRA slices filled with the bytes 10, 11 and 12. The view of slice 1 is
// a one-slice 2D texture that shares the parent's memory.
TEST(GpuTexture, ViewsShowOneSliceOfAnArray) {
  auto array = MakeTexture(PixelFormat::BGRA8Unorm, 4, 3, 3);
  ASSERT_TRUE(array);
  for (std::uint32_t s = 0; s < 3; ++s) std::memset(array->Data(s), static_cast<int>(10 + s), array->BytesPerSlice());
  auto view = Ref<Texture>::Adopt(array->NewTextureView(1));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Type(), TextureType::Type2D);
  EXPECT_EQ(view->ArrayLength(), 1u);
  EXPECT_EQ(view->Parent(), array.get());
  EXPECT_EQ(view->ParentSlice(), 1u);
  EXPECT_EQ(view->Data()[0], 11);
  // A 4-pixel BGRA row is 16 bytes, so index 15 is the last byte of row 2, still 11.
  EXPECT_EQ(view->Row(2)[15], 11);
  // Writing 1.0 in every channel stores 255. Pixel 3 of row 2 starts at byte 3 × 4 = 12 of that
  // row in the parent's slice 1.
  view->Write(3, 2, {1, 1, 1, 1});
  EXPECT_EQ(array->Row(2, 1)[12], 255);
  EXPECT_EQ(array->Row(2, 2)[12], 12);  // the next slice is untouched
  // Slice 3 is past the end of three slices, and an RGBA8Unorm view of a BGRA8 texture is refused.
  // An sRGB view of the same BGRA layout is accepted and points at slice 2's bytes.
  EXPECT_EQ(array->NewTextureView(3), nullptr);
  EXPECT_EQ(array->NewTextureView(PixelFormat::RGBA8Unorm, 0), nullptr);
  auto srgb = Ref<Texture>::Adopt(array->NewTextureView(PixelFormat::BGRA8Unorm_sRGB, 2));
  ASSERT_TRUE(srgb);
  EXPECT_EQ(srgb->Data(), array->Data(2));
}

TEST(GpuTexture, ViewKeepsItsMemoryAfterTheParentIsReleased) {
  // The caller's memory holds two 4×4 RGBA slices, 128 bytes. The callback counts how often the
  // texture lets that memory go.
  std::vector<std::uint8_t> memory(4 * 4 * 4 * 2, 0);
  int released = 0;
  TextureDescriptor d{TextureType::Type2DArray, PixelFormat::RGBA8Unorm, 4, 4, 2};
  Texture* parent = DefaultDevice()->NewTextureWithBytesNoCopy(d, memory.data(), 0, [&] { ++released; });
  ASSERT_NE(parent, nullptr);
  // Slice 1 begins 4 × 4 × 4 = 64 bytes in, inside the caller's vector itself.
  EXPECT_EQ(parent->Data(1), memory.data() + 64);  // wrapped, not copied
  Texture* view = parent->NewTextureView(1);
  // The view holds a reference on its parent, which adds to the creator's reference for a count of
  // two.
  EXPECT_EQ(parent->RetainCount(), 2u);
  // Dropping the creator's reference leaves the view's reference, so the release callback has not
  // run yet.
  parent->Release();
  EXPECT_EQ(released, 0);
  // Red 1.0 at pixel (0,0) of slice 1 lands on memory[64] as 255.
  view->Write(0, 0, {1, 0, 0, 1});
  EXPECT_EQ(memory[64], 255);
  // The view held the last reference to the parent, so dropping it runs the callback exactly once.
  view->Release();
  EXPECT_EQ(released, 1);
}

TEST(GpuTexture, SrgbFormatsDecodeToLinearOnRead) {
  // The sRGB texture gets grey BGRA codes with alpha 255. The unorm texture gets the same code in
  // red with alpha 51, which reads back as 51 / 255 = 0.2.
  auto srgb = MakeTexture(PixelFormat::BGRA8Unorm_sRGB, 4, 1);
  auto unorm = MakeTexture(PixelFormat::RGBA8Unorm, 4, 1);
  const std::uint8_t codes[] = {0, 10, 128, 255};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = codes[i];
    const std::uint8_t bgra[4] = {c, c, c, 255};
    const std::uint8_t rgba[4] = {c, 0, 0, 51};
    srgb->ReplaceRegion(i, 0, 1, 1, 0, bgra, 4);
    unorm->ReplaceRegion(i, 0, 1, 1, 0, rgba, 4);
  }
  for (int i = 0; i < 4; ++i) {
    const double s = codes[i] / 255.0;
    // This is the sRGB-to-linear curve. For code 128, s ≈ 0.50196 and ((s + 0.055) / 1.055)^2.4 ≈
    // 0.21586, which is the value pinned on the check below.
    const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(srgb->Read(i, 0).x, linear, 1e-7) << int(codes[i]);
    EXPECT_FLOAT_EQ(srgb->Read(i, 0).w, 1.0f);  // alpha is never sRGB
    EXPECT_FLOAT_EQ(unorm->Read(i, 0).x, codes[i] / 255.0f);
    EXPECT_FLOAT_EQ(unorm->Read(i, 0).w, 0.2f);
  }
  EXPECT_NEAR(srgb->Read(2, 0).x, 0.2158605, 1e-6);
  // The read returns channels in RGBA order whatever the storage order is, so blue comes back in z
  // and red in x.
  const std::uint8_t bgra[4] = {255, 0, 0, 255};  // blue in BGRA order
  srgb->ReplaceRegion(0, 0, 1, 1, 0, bgra, 4);
  EXPECT_FLOAT_EQ(srgb->Read(0, 0).z, 1.0f);
  EXPECT_FLOAT_EQ(srgb->Read(0, 0).x, 0.0f);
}

TEST(GpuTexture, BilinearSamplingUsesPixelCoordinatesAndClampsToEdge) {
  // The R16 3×2 texture holds a top row of 0, 1, 0 and a bottom row of 1, 1, 1 (code 65535 reads
  // as 1.0). Coordinates are in pixels, with texel centres at +0.5.
  auto t = MakeTexture(PixelFormat::R16Unorm, 3, 2);
  const std::uint16_t texels[6] = {0, 65535, 0, 65535, 65535, 65535};
  t->ReplaceRegion(0, 0, 3, 2, 0, texels, 6);
  struct Case {
    float x, y, expected;
  } cases[] = {
      {0.5f, 0.5f, 0.0f},     // centre of (0,0)
      {1.5f, 0.5f, 1.0f},     // centre of (1,0)
      {1.0f, 0.5f, 0.5f},     // halfway between them
      {0.75f, 0.5f, 0.25f},   // a quarter of the way
      {0.5f, 1.0f, 0.5f},     // halfway down
      {1.0f, 1.0f, 0.75f},    // middle of four texels: (0 + 1 + 1 + 1) / 4
      {-7.0f, 0.5f, 0.0f},    // clamped to the left edge
      {0.0f, 0.5f, 0.0f},     // left half of the edge texel
      {40.0f, -3.0f, 0.0f},   // clamped to the top right texel
      {2.9f, 1.9f, 1.0f},     // inside the bottom right texel's clamp zone
      {0.5f + 1e-4f, 0.5f, 0.0f},  // within 1/512 of a centre gives that texel
  };
  // Worked cases: at x = 0.75, x − 0.5 = 0.25 puts weight 0.25 on texel 1, which gives 0.25. At
  // (40, −3) both taps clamp to texel (2,0), which holds 0.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(t->Sample(c.x, c.y).x, c.expected) << c.x << "," << c.y;
  // Weights are steps of 1/256.
  EXPECT_FLOAT_EQ(t->Sample(0.5f + 1.0f / 256 + 1e-4f, 0.5f).x, 1.0f / 256);
  // On a 3-texel axis, 0.75 − 0.5 = 0.25 lies between texels 0 and 1, a quarter of the way to
  // texel 1.
  const BilinearTapInfo tap = BilinearTap(0.75f, 3);
  EXPECT_EQ(tap.i0, 0);
  EXPECT_EQ(tap.i1, 1);
  EXPECT_FLOAT_EQ(tap.w, 0.25f);
}

namespace {

// Counts every thread of the grid once into a buffer of width x height words.
void CountThreads(const KernelArguments& args, const DispatchGrid& grid, const void*, Size3 group) {
  // Buffer 0 is read as atomics because several groups may run at once on different threads.
  auto* counts = static_cast<std::atomic<std::uint32_t>*>(args.buffers[0]);
  const Size3 first = FirstThreadOfGroup(grid, group);
  // Groups at the right or bottom edge can reach past the grid, so those threads are skipped. For
  // example, a 37-wide grid with 8-wide groups has 5 groups, and the last covers x = 32 to 39, so
  // 37 to 39 are skipped.
  for (std::uint32_t y = first.height; y < first.height + grid.threads_per_threadgroup.height; ++y)
    for (std::uint32_t x = first.width; x < first.width + grid.threads_per_threadgroup.width; ++x)
      if (x < grid.threads.width && y < grid.threads.height) counts[y * grid.threads.width + x].fetch_add(1);
}

// Shared by NoteThread and ThreadgroupsSpreadOverTheCores: the ids of threads that ran a group and
// the cores they ran on. All of it is guarded by this mutex, and the condition variable is
// notified after each insert.
std::mutex g_threads_mutex;
std::set<std::thread::id> g_threads;
std::set<int> g_cores;
std::condition_variable g_threads_changed;

// The cores the process may use (the main thread's set: the pool's own
// threads are each kept to one).
std::size_t AllowedCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // CPU_COUNT counts the bits in the affinity mask. A failed call or an empty count falls back to
  // 1.
  return sched_getaffinity(getpid(), sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Group 0 holds its thread until every core's thread has joined in (or a
// generous time passes), so the other groups must be run elsewhere.
void NoteThread(const KernelArguments&, const DispatchGrid&, const void* state, Size3 group) {
  // state is the pointer held by MakeFortyTwo's shared_ptr.
  EXPECT_EQ(*static_cast<const int*>(state), 42);  // the setup's result reaches every group
  const std::size_t cores = AllowedCoreCount();
  std::unique_lock lock(g_threads_mutex);
  g_threads.insert(std::this_thread::get_id());
  g_cores.insert(sched_getcpu());
  g_threads_changed.notify_all();
  // Only group 0 blocks. With 64 one-thread groups, the other groups must be taken by other pool
  // threads for g_threads to reach the core count. The 20 s bound turns a shortfall into a failed
  // count instead of a hang.
  if (group.width == 0)
    g_threads_changed.wait_for(lock, std::chrono::seconds(20), [&] { return g_threads.size() >= cores; });
}

// This setup function is registered next to the kernel. Its result reaches every group as the
// const void* state.
std::shared_ptr<const void> MakeFortyTwo(const KernelArguments&, const DispatchGrid&) {
  return std::make_shared<const int>(42);
}

// Builds a library that holds only the named registered kernel, then a pipeline from its function.
// A compile failure is reported with its error text and returns an empty Ref, so callers can
// ASSERT on the result.
Ref<ComputePipelineState> Pipeline(const std::string& name) {
  std::string error;
  auto library = Ref<Library>::Adopt(DefaultDevice()->NewLibrary({name}, &error));
  EXPECT_TRUE(library) << error;
  if (!library) return {};
  auto function = Ref<Function>::Adopt(library->NewFunction(name));
  return Ref<ComputePipelineState>::Adopt(DefaultDevice()->NewComputePipelineState(function.get(), &error));
}

}  // namespace

// The cases cover a grid that is not a multiple of the group size (37×23 with 8×8), a group the
// size of the grid, a group larger than the grid (1×1 with 32×1) and a wide grid. Every word must
// end at exactly 1, so no thread is skipped or run twice.
TEST(GpuCompute, DispatchCoversTheWholeGridExactlyOnce) {
  ASSERT_TRUE(RegisterKernel("test_count_threads", {CountThreads}));
  auto pipeline = Pipeline("test_count_threads");
  ASSERT_TRUE(pipeline);
  struct Case {
    Size3 grid, tpg;
  } cases[] = {{{37, 23, 1}, {8, 8, 1}}, {{16, 16, 1}, {16, 16, 1}}, {{1, 1, 1}, {32, 1, 1}}, {{1000, 3, 1}, {64, 4, 1}}};
  auto queue = MakeQueue();
  for (const auto& c : cases) {
    // The buffer holds one 4-byte counter per grid thread.
    auto counts = Ref<Buffer>::Adopt(DefaultDevice()->NewBuffer(c.grid.width * c.grid.height * 4));
    auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
    auto* enc = cb->NewComputeCommandEncoder();
    enc->SetComputePipelineState(pipeline.get());
    enc->SetBuffer(counts.get(), 0, 0);
    enc->DispatchThreads(c.grid, c.tpg);
    enc->EndEncoding();
    cb->Commit();
    cb->WaitUntilCompleted();
    ASSERT_EQ(cb->Status(), CommandBufferStatus::Completed) << cb->Error();
    const auto* words = static_cast<const std::uint32_t*>(counts->Contents());
    for (std::uint32_t i = 0; i < c.grid.width * c.grid.height; ++i) ASSERT_EQ(words[i], 1u) << i;
  }
}

TEST(GpuCompute, ThreadgroupsSpreadOverTheCores) {
  ASSERT_TRUE(RegisterKernel("test_note_thread", {NoteThread, MakeFortyTwo}));
  auto pipeline = Pipeline("test_note_thread");
  auto queue = MakeQueue();
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* enc = cb->NewComputeCommandEncoder();
  enc->SetComputePipelineState(pipeline.get());
  // The dispatch is 64 groups of one thread each, far more than the cores, so every pool thread
  // has a chance to take one.
  enc->DispatchThreadgroups({64, 1, 1}, {1, 1, 1});
  enc->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Completed);
  std::lock_guard lock(g_threads_mutex);
  EXPECT_EQ(g_threads.size(), AllowedCoreCount());
  // Each thread keeps to its own core: two of them never share one while the
  // other cores idle.
  EXPECT_EQ(g_cores.size(), AllowedCoreCount());
}

TEST(GpuCompute, InlineBytesAreCopiedWhenSet) {
  // The kernel copies the word bound at index 1 into buffer 0, and writes a marker when BufferAs
  // finds nothing there.
  ASSERT_TRUE(RegisterKernel("test_copy_bytes", {[](const KernelArguments& a, const DispatchGrid&, const void*, Size3) {
                auto* out = static_cast<std::uint32_t*>(a.buffers[0]);
                const auto* in = a.BufferAs<std::uint32_t>(1);
                *out = in ? *in : 0xdead;
              }}));
  auto pipeline = Pipeline("test_copy_bytes");
  auto queue = MakeQueue();
  auto out = Ref<Buffer>::Adopt(DefaultDevice()->NewBuffer(4));
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* enc = cb->NewComputeCommandEncoder();
  enc->SetComputePipelineState(pipeline.get());
  enc->SetBuffer(out.get(), 0, 0);
  std::uint32_t value = 1234;
  // SetBytes binds 4 inline bytes at index 1 without a Buffer object, and the kernel reads them
  // through BufferAs<uint32_t>(1).
  enc->SetBytes(&value, 4, 1);
  value = 9;  // later changes must not reach the kernel
  enc->DispatchThreadgroups({1, 1, 1}, {1, 1, 1});
  enc->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_EQ(*static_cast<std::uint32_t*>(out->Contents()), 1234u);
}

TEST(GpuLibrary, CompileFailsWhenAKernelNameIsMissing) {
  ASSERT_TRUE(RegisterKernel("test_present", {CountThreads}));
  std::string error;
  // A library fails when any listed name is unregistered. The error names only the missing kernel,
  // not the one that is present.
  Library* library = DefaultDevice()->NewLibrary({"test_present", "test_absent_kernel"}, &error);
  EXPECT_EQ(library, nullptr);
  EXPECT_NE(error.find("test_absent_kernel"), std::string::npos) << error;
  EXPECT_EQ(error.find("test_present"), std::string::npos) << error;
  // An empty name list fails, and so do registering under an empty name and registering an entry
  // with no kernel function.
  EXPECT_EQ(DefaultDevice()->NewLibrary({}, &error), nullptr);
  EXPECT_FALSE(RegisterKernel("", {CountThreads}));
  EXPECT_FALSE(RegisterKernel("test_null", {}));
  auto ok = Ref<Library>::Adopt(DefaultDevice()->NewLibrary({"test_present"}, &error));
  ASSERT_TRUE(ok);
  // A library looks up only the names it was built with, and a pipeline needs a function.
  EXPECT_EQ(ok->NewFunction("test_absent_kernel"), nullptr);
  auto function = Ref<Function>::Adopt(ok->NewFunction("test_present"));
  ASSERT_TRUE(function);
  EXPECT_EQ(DefaultDevice()->NewComputePipelineState(nullptr, &error), nullptr);
}

TEST(GpuLifetime, CommandBufferHoldsItsResourcesUntilItHasRun) {
  auto queue = MakeQueue();
  auto gate = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  std::vector<std::uint8_t> memory(16 * 16 * 4, 7);
  // The counter is atomic because the release may happen on the queue's thread.
  std::atomic<int> released{0};
  TextureDescriptor d{TextureType::Type2D, PixelFormat::BGRA8Unorm, 16, 16, 1};
  Texture* wrapped = DefaultDevice()->NewTextureWithBytesNoCopy(d, memory.data(), 0, [&] { ++released; });
  auto copy = MakeTexture(PixelFormat::BGRA8Unorm, 16, 16);
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  // The gate keeps the copy from running until after the test has dropped its own reference to the
  // wrapped texture.
  cb->EncodeWaitForEvent(gate.get(), 1);
  auto* blit = cb->NewBlitCommandEncoder();
  blit->CopyFromTexture(wrapped, copy.get());
  blit->EndEncoding();
  cb->Commit();
  // The committed buffer's reference keeps the wrapped memory alive, so the copy below still reads
  // the 7s.
  wrapped->Release();  // the command buffer still holds it
  EXPECT_EQ(released.load(), 0);
  gate->SetSignaledValue(1);
  cb->WaitUntilCompleted();
  EXPECT_EQ(copy->Data()[100], 7);
  EXPECT_EQ(released.load(), 1);
}

// After completion the command buffer drops the references its encoders took, so the test's own
// release here is the last one.
TEST(GpuLifetime, CompletedCommandBufferHoldsNothingBoundToItsEncoders) {
  ASSERT_TRUE(RegisterKernel("test_noop", {[](const KernelArguments&, const DispatchGrid&, const void*, Size3) {}}));
  auto pipeline = Pipeline("test_noop");
  auto queue = MakeQueue();
  std::vector<std::uint8_t> memory(8 * 8 * 2);
  int released = 0;
  TextureDescriptor d{TextureType::Type2D, PixelFormat::R16Unorm, 8, 8, 1};
  Texture* wrapped = DefaultDevice()->NewTextureWithBytesNoCopy(d, memory.data(), 0, [&] { ++released; });
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* enc = cb->NewComputeCommandEncoder();
  enc->SetComputePipelineState(pipeline.get());
  enc->SetTexture(wrapped, 2);
  enc->DispatchThreadgroups({1, 1, 1}, {1, 1, 1});
  enc->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  wrapped->Release();
  EXPECT_EQ(released, 1);  // the command buffer object still exists, but let go of the texture
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Completed);
}

TEST(GpuLifetime, ReleasingTheQueueFinishesCommittedWork) {
  // The queue Ref is destroyed at the end of the inner scope while the blit is still committed.
  // The work must still complete, down to the last byte at 64 × 64 × 4 − 1 = 16383.
  auto copy = MakeTexture(PixelFormat::RGBA8Unorm, 64, 64);
  auto src = MakeTexture(PixelFormat::RGBA8Unorm, 64, 64);
  std::memset(src->Data(), 3, src->BytesPerSlice());
  Ref<CommandBuffer> cb;
  {
    auto queue = MakeQueue();
    cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
    auto* blit = cb->NewBlitCommandEncoder();
    blit->CopyFromTexture(src.get(), copy.get());
    blit->EndEncoding();
    cb->Commit();
  }
  cb->WaitUntilCompleted();
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Completed);
  EXPECT_EQ(copy->Data()[64 * 64 * 4 - 1], 3);
}

TEST(GpuLifetime, QueueMayBeReleasedFromItsOwnCompletionHandler) {
  // A raw pointer is used here, and the completion handler drops the only reference on the queue's
  // own side; the buffer must still reach Completed.
  CommandQueue* queue = DefaultDevice()->NewCommandQueue();
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  cb->AddCompletedHandler([queue](CommandBuffer*) { queue->Release(); });
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Completed);
}

// The buffer waits on an event no one signals. Status is checked right after the queue goes, with
// no wait, so releasing the queue must already have ended the buffer with an error.
TEST(GpuLifetime, WaitOnAnEventNeverSignalledFailsWhenTheQueueGoes) {
  auto gate = Ref<SharedEvent>::Adopt(DefaultDevice()->NewSharedEvent());
  Ref<CommandBuffer> cb;
  {
    auto queue = MakeQueue();
    cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
    cb->EncodeWaitForEvent(gate.get(), 1);
    cb->Commit();
  }
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Error);
  EXPECT_FALSE(cb->Error().empty());
}

// Copying an 8×8 texture to an 8×4 one ends the buffer in Error. The completion handler still runs
// and sees that status.
TEST(GpuBlit, MismatchedCopyFailsTheCommandBuffer) {
  auto queue = MakeQueue();
  auto a = MakeTexture(PixelFormat::RGBA8Unorm, 8, 8);
  auto b = MakeTexture(PixelFormat::RGBA8Unorm, 8, 4);
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* blit = cb->NewBlitCommandEncoder();
  blit->CopyFromTexture(a.get(), b.get());
  blit->EndEncoding();
  bool handler_ran = false;
  cb->AddCompletedHandler([&](CommandBuffer* done) { handler_ran = done->Status() == CommandBufferStatus::Error; });
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_TRUE(handler_ran);
  EXPECT_FALSE(cb->Error().empty());
}

// Slice 0 texel (x,y) holds the 16-bit code y × 4 + x. The first copy takes the 2×2 block at (1,1)
// of slice 0 to (2,2) of slice 1. The second copies that block into the buffer with 4 bytes per
// row (2 texels × 2 bytes), so the expected codes are 5, 6, 9 and 10.
TEST(GpuBlit, RegionCopiesBetweenSlicesAndIntoBuffers) {
  auto queue = MakeQueue();
  auto array = MakeTexture(PixelFormat::R16Unorm, 4, 4, 2);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) array->Write(x, y, {(y * 4 + x) / 65535.0f, 0, 0, 0}, 0);
  auto out = Ref<Buffer>::Adopt(DefaultDevice()->NewBuffer(2 * 2 * 2));
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  auto* blit = cb->NewBlitCommandEncoder();
  blit->CopyFromTexture(array.get(), 0, {1, 1}, {2, 2, 1}, array.get(), 1, {2, 2});
  blit->CopyFromTexture(array.get(), 1, {2, 2}, {2, 2, 1}, out.get(), 0, 4);
  blit->EndEncoding();
  cb->Commit();
  cb->WaitUntilCompleted();
  ASSERT_EQ(cb->Status(), CommandBufferStatus::Completed) << cb->Error();
  const auto* words = static_cast<const std::uint16_t*>(out->Contents());
  EXPECT_EQ(words[0], 5);
  EXPECT_EQ(words[1], 6);
  EXPECT_EQ(words[2], 9);
  EXPECT_EQ(words[3], 10);
}

// The compute encoder is left open, so a second encoder is refused and the commit ends the buffer
// in Error.
TEST(GpuCommandBuffer, CommitWithAnOpenEncoderFails) {
  auto queue = MakeQueue();
  auto cb = Ref<CommandBuffer>::Adopt(queue->NewCommandBuffer());
  ASSERT_NE(cb->NewComputeCommandEncoder(), nullptr);
  EXPECT_EQ(cb->NewBlitCommandEncoder(), nullptr);  // one encoder at a time
  cb->Commit();
  cb->WaitUntilCompleted();
  EXPECT_EQ(cb->Status(), CommandBufferStatus::Error);
}
