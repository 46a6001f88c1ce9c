/*
 * Checks the runtime's swapchains: the formats and images they offer, the acquire, wait and
 * release order, and the snapshot copy a release makes for streaming. A swapchain marked as
 * referenced by a projection layer, or by a layer shown within the last second, copies each
 * released image into a slot of its staging pool. Unmarked, it makes no copy. Slots are held
 * through shared StagingLease handles, and GetLastReleasedFrameImageSource hands out the latest
 * copy per array slice. Tests reach the Swapchain object behind a handle to mark references, flush
 * deferred copies and count leased slots; KEST_SNAPSHOT_AT chooses when a copy is committed.
 */
#include <qv/gpu/gpu.h>

#include "config/config.h"
#include "frame_test_fixture.h"

namespace tavrel::testing {
namespace {

// Every test here starts with an instance and a created session that has not been begun.
class SwapchainTest : public FrameLoopTest {
 protected:
  void SetUp() override {
    FrameLoopTest::SetUp();
    CreateInstance();
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
  }
  // Turns a handle into the runtime's Swapchain object, so tests can call its internal methods
  // directly.
  Swapchain* Object(XrSwapchain handle) { return Runtime::FromHandle<Swapchain>(handle); }
  // Cycles one image and completes the copy its release started.
  XrResult CycleAndSnapshot(XrSwapchain handle) {
    const XrResult result = CycleImage(handle);
    // Flushing follows only a successful cycle, so a failed acquire, wait or release returns its
    // error without touching the snapshot.
    if (XR_SUCCEEDED(result)) Object(handle)->FlushPendingSnapshot();
    return result;
  }
};

TEST_F(SwapchainTest, FormatsAndImages) {
  uint32_t count = 0;
  ASSERT_EQ(Xr().EnumerateSwapchainFormats(session_, 0, &count, nullptr), XR_SUCCESS);
  // The count-only query reports six formats.
  ASSERT_EQ(count, 6u);
  int64_t formats[6] = {};
  // A capacity of 5 is below the six formats, so the call reports SIZE_INSUFFICIENT.
  EXPECT_EQ(Xr().EnumerateSwapchainFormats(session_, 5, &count, formats), XR_ERROR_SIZE_INSUFFICIENT);
  // A nonzero capacity with a null array is a validation failure.
  EXPECT_EQ(Xr().EnumerateSwapchainFormats(session_, 6, &count, nullptr), XR_ERROR_VALIDATION_FAILURE);
  ASSERT_EQ(Xr().EnumerateSwapchainFormats(session_, 6, &count, formats), XR_SUCCESS);
  // The formats come back in this fixed order.
  EXPECT_EQ(std::vector<int64_t>(formats, formats + 6), (std::vector<int64_t>{80, 70, 81, 71, 252, 260}));

  XrSwapchain swapchain = MakeSwapchain(32, 16, 81);
  ASSERT_EQ(Xr().EnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS);
  // Each swapchain has three images.
  ASSERT_EQ(count, 3u);
  XrSwapchainImageMetalKHR images[3] = {{XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR},
                                        {XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR},
                                        {XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR}};
  // The Metal image structures are passed through the base-header pointer, which is the OpenXR
  // enumeration convention.
  ASSERT_EQ(Xr().EnumerateSwapchainImages(swapchain, 3, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images)),
            XR_SUCCESS);
  for (const auto& image : images) {
    auto* texture = static_cast<qv::gpu::Texture*>(image.texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 32u);
    // A swapchain made with format 81 yields textures whose format is BGRA8Unorm_sRGB.
    EXPECT_EQ(texture->Format(), qv::gpu::PixelFormat::BGRA8Unorm_sRGB);
  }
}

TEST_F(SwapchainTest, CreationRefusesWhatCannotBeBuilt) {
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.format = 80;
  info.width = 0;
  info.height = 16;
  info.arraySize = 1;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  // A zero width is refused as a validation failure even with a supported format.
  EXPECT_EQ(Xr().CreateSwapchain(session_, &info, &swapchain), XR_ERROR_VALIDATION_FAILURE);
  info.width = 16;
  info.format = 12345;
  // An unknown format number is reported as unsupported, not as a validation failure.
  EXPECT_EQ(Xr().CreateSwapchain(session_, &info, &swapchain), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  EXPECT_EQ(Xr().CreateSwapchain(session_, nullptr, &swapchain), XR_ERROR_VALIDATION_FAILURE);
}

TEST_F(SwapchainTest, AcquireWaitReleaseOrder) {
  XrSwapchain swapchain = MakeSwapchain(16, 16);
  uint32_t indices[3];
  // The three images are handed out in order 0, 1, 2.
  for (uint32_t& index : indices) ASSERT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[1], 1u);
  EXPECT_EQ(indices[2], 2u);
  uint32_t fourth = 0;
  // All three are acquired, so a fourth acquire is refused.
  EXPECT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &fourth), XR_ERROR_CALL_ORDER_INVALID);
  // Release before wait fails and leaves the image acquired.
  EXPECT_EQ(Xr().ReleaseSwapchainImage(swapchain, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  // A null wait info is a validation failure.
  EXPECT_EQ(Xr().WaitSwapchainImage(swapchain, nullptr), XR_ERROR_VALIDATION_FAILURE);
  ASSERT_EQ(Xr().WaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
  EXPECT_EQ(Xr().WaitSwapchainImage(swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID);  // oldest already waited
  ASSERT_EQ(Xr().ReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
  EXPECT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &fourth), XR_SUCCESS);
  // Releasing image 0 makes it the next one handed out, so images cycle in ring order.
  EXPECT_EQ(fourth, 0u);
  XrSwapchainImageAcquireInfo mistyped{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  // An acquire info with the wrong structure type is refused.
  EXPECT_EQ(Xr().AcquireSwapchainImage(swapchain, &mistyped, &fourth), XR_ERROR_VALIDATION_FAILURE);
}

TEST_F(SwapchainTest, AStaticImageIsAcquiredOnce) {
  XrSwapchain swapchain = MakeSwapchain(16, 16, 80, 1, XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT);
  // A static-image swapchain has a single image and no staging pool.
  EXPECT_EQ(Object(swapchain)->ImageCount(), 1u);
  EXPECT_FALSE(Object(swapchain)->HasStaging());
  ASSERT_EQ(CycleImage(swapchain), XR_SUCCESS);
  uint32_t index = 0;
  // After its one cycle, a static image cannot be acquired again.
  EXPECT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &index), XR_ERROR_CALL_ORDER_INVALID);
  // Its released image is handed over directly, without an event.
  FrameImageSource source = Object(swapchain)->GetLastReleasedFrameImageSource(0);
  EXPECT_TRUE(source.HasPicture());
  // Its source carries a picture with ready_value 0, whereas snapshot sources from staging carry a
  // nonzero value.
  EXPECT_EQ(source.ready_value, 0u);
}

TEST_F(SwapchainTest, AQuadOnlySwapchainNeverCopies) {
  XrSwapchain swapchain = MakeSwapchain(16, 16);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CycleImage(swapchain), XR_SUCCESS);
  // No layer ever marked this swapchain, so five releases lease no staging slot and hand out no
  // picture.
  EXPECT_EQ(Object(swapchain)->LeasedSlotCount(), 0u);
  EXPECT_FALSE(Object(swapchain)->GetLastReleasedFrameImageSource(0).HasPicture());
}

TEST_F(SwapchainTest, ALayerSwapchainCopiesWhileShownInTheLastSecond) {
  XrSwapchain swapchain = MakeSwapchain(16, 16);
  Swapchain* object = Object(swapchain);
  const struct {
    const char* name;
    int64_t shown_ago_ns;
    bool copies;
  } cases[] = {{"shown now", 0, true},
               {"shown 0.9 s ago", 900'000'000, true},
               {"shown 1.1 s ago", 1'100'000'000, false},
               {"shown just now again", 0, true}};
  for (const auto& c : cases) {
    // The reference time is set before each release, and a copy is made if that time is within one
    // second. At 0 and 0.9 s it copies; at 1.1 s it does not. Marking it again afterwards resumes
    // copying, so a stale mark is not permanent.
    object->MarkReferencedByLayer(SteadyNowNs() - c.shown_ago_ns);
    ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
    EXPECT_EQ(object->GetLastReleasedFrameImageSource(0).HasPicture(), c.copies) << c.name;
  }
}

TEST_F(SwapchainTest, OnlyTheFirstHandOutOfASnapshotMayBeDrawnInto) {
  XrSwapchain swapchain = MakeSwapchain(16, 16, 80, 2);
  Swapchain* object = Object(swapchain);
  object->MarkReferencedByProjection();
  ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
  // Each slice keeps its own first-hand-out flag, so slice 1 is first too even after slice 0 was
  // fetched.
  EXPECT_TRUE(object->GetLastReleasedFrameImageSource(0).first_hand_out);
  EXPECT_TRUE(object->GetLastReleasedFrameImageSource(1).first_hand_out) << "another slice";
  EXPECT_FALSE(object->GetLastReleasedFrameImageSource(0).first_hand_out) << "handed out again";
  ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
  // A new release and snapshot resets the flag for every slice.
  EXPECT_TRUE(object->GetLastReleasedFrameImageSource(0).first_hand_out) << "a new snapshot";
  // A static image is the application's own: never drawn into.
  XrSwapchain still = MakeSwapchain(16, 16, 80, 1, XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT);
  ASSERT_EQ(CycleImage(still), XR_SUCCESS);
  // A static image's source is never marked as the first hand-out.
  EXPECT_FALSE(Object(still)->GetLastReleasedFrameImageSource(0).first_hand_out);
}

TEST_F(SwapchainTest, StagingPoolOfFour) {
  XrSwapchain swapchain = MakeSwapchain(16, 16);
  Swapchain* object = Object(swapchain);
  object->MarkReferencedByProjection();
  std::vector<FrameImageSource> held;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
    held.push_back(object->GetLastReleasedFrameImageSource(0));
    ASSERT_TRUE(held.back().HasPicture()) << i;
    // Each copy's ready value is strictly greater than the previous one's.
    EXPECT_GT(held.back().ready_value, i == 0 ? 0u : held[i - 1].ready_value);
  }
  // Each of the four held sources keeps its own slot leased.
  EXPECT_EQ(object->LeasedSlotCount(), 4u);
  // Four sources held by streaming: the fifth release finds no free slot.
  ASSERT_EQ(CycleImage(swapchain), XR_SUCCESS);
  // With every slot held, the release hands out no picture rather than overwriting a held copy.
  EXPECT_FALSE(object->GetLastReleasedFrameImageSource(0).HasPicture());
  // Drop one; the next release snapshots again, into the freed slot.
  qv::gpu::Texture* freed = held[1].texture.get();
  held.erase(held.begin() + 1);
  // Dropping one source releases its lease, so the leased count goes from 4 to 3.
  EXPECT_EQ(object->LeasedSlotCount(), 3u);
  ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
  FrameImageSource again = object->GetLastReleasedFrameImageSource(0);
  ASSERT_TRUE(again.HasPicture());
  EXPECT_EQ(again.texture.get(), freed);
  // Waits up to 5000 for the copy into the reused slot to be signalled.
  EXPECT_TRUE(KestWaitForFrameImageSource(again, 5000));
  held.clear();
  again = {};
  EXPECT_EQ(object->LeasedSlotCount(), 1u);  // the swapchain's own current snapshot
}

TEST_F(SwapchainTest, TheSnapshotHoldsTheReleasedPicture) {
  XrSwapchain swapchain = MakeSwapchain(8, 4);
  Swapchain* object = Object(swapchain);
  object->MarkReferencedByProjection();
  uint32_t count = 3;
  XrSwapchainImageMetalKHR images[3] = {{XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR},
                                        {XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR},
                                        {XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR}};
  ASSERT_EQ(Xr().EnumerateSwapchainImages(swapchain, 3, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images)),
            XR_SUCCESS);
  uint32_t index = 0;
  ASSERT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  ASSERT_EQ(Xr().WaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
  auto* image = static_cast<qv::gpu::Texture*>(images[index].texture);
  // Pixel (3, 2) of the acquired image is written red before release, so the copy taken at release
  // must hold red.
  image->Write(3, 2, {1.0f, 0.0f, 0.0f, 1.0f});
  ASSERT_EQ(Xr().ReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
  object->FlushPendingSnapshot();
  FrameImageSource source = object->GetLastReleasedFrameImageSource(0);
  // The copy must have finished before it is read back.
  ASSERT_TRUE(KestWaitForFrameImageSource(source, 5000));
  // The application rendering over the image afterwards does not reach the copy.
  image->Write(3, 2, {0.0f, 1.0f, 0.0f, 1.0f});
  // The source must be a separate texture; otherwise the later green write would show through.
  EXPECT_NE(source.texture.get(), image);
  EXPECT_FLOAT_EQ(source.texture->Read(3, 2).r, 1.0f);
  EXPECT_FLOAT_EQ(source.texture->Read(3, 2).g, 0.0f);
}

TEST_F(SwapchainTest, SliceViewsOfArraySwapchains) {
  XrSwapchain swapchain = MakeSwapchain(8, 8, 80, 2);
  Swapchain* object = Object(swapchain);
  object->MarkReferencedByProjection();
  ASSERT_EQ(CycleAndSnapshot(swapchain), XR_SUCCESS);
  FrameImageSource slice = object->GetLastReleasedFrameImageSource(1);
  ASSERT_TRUE(slice.HasPicture());
  // Slice 1 of a two-slice array is handed out as a plain 2D view of length 1 whose parent slice
  // is 1.
  EXPECT_EQ(slice.texture->Type(), qv::gpu::TextureType::Type2D);
  EXPECT_EQ(slice.texture->ArrayLength(), 1u);
  EXPECT_EQ(slice.texture->ParentSlice(), 1u);
  EXPECT_NE(slice.ready_value, 0u);
  EXPECT_FALSE(object->GetLastReleasedFrameImageSource(2).HasPicture());  // refused with a warning
}

// MakeMetalFrameImageSource is given a texture and two numbers. With 1 and 0 the source carries
// the texture itself. With 2 and 1 it carries a view whose parent is that texture. With 2 and 2 it
// carries nothing.
TEST_F(SwapchainTest, MetalFrameImageSourceForPlainAndArrayTextures) {
  qv::gpu::TextureDescriptor descriptor;
  descriptor.type = qv::gpu::TextureType::Type2DArray;
  descriptor.width = descriptor.height = 4;
  descriptor.array_length = 2;
  auto texture = qv::gpu::Ref<qv::gpu::Texture>::Adopt(qv::gpu::DefaultDevice()->NewTexture(descriptor));
  // A null texture gives a source with no picture.
  EXPECT_FALSE(MakeMetalFrameImageSource(nullptr, 1, 0, {}, nullptr, 0).HasPicture());
  EXPECT_EQ(MakeMetalFrameImageSource(texture.get(), 1, 0, {}, nullptr, 0).texture.get(), texture.get());
  FrameImageSource view = MakeMetalFrameImageSource(texture.get(), 2, 1, {}, nullptr, 0);
  ASSERT_TRUE(view.HasPicture());
  EXPECT_EQ(view.texture->Parent(), texture.get());
  EXPECT_FALSE(MakeMetalFrameImageSource(texture.get(), 2, 2, {}, nullptr, 0).HasPicture());
  // The retain count is compared around a scoped source to show that it balances its retain with
  // one release when destroyed.
  uint32_t before = texture->RetainCount();
  { FrameImageSource held = MakeMetalFrameImageSource(texture.get(), 1, 0, {}, nullptr, 0); }
  EXPECT_EQ(texture->RetainCount(), before);  // one release for one retain
}

TEST(StagingLease, FreesTheSlotWhenTheLastCopyGoes) {
  auto state = std::make_shared<SwapchainStagingSlotState>();
  StagingLease lease = MakeStagingLease(state);
  // Making a lease raises the slot's leased count to 1.
  EXPECT_EQ(state->leased.load(), 1);
  StagingLease copy = lease;
  lease.reset();
  // Copies share one lease, so the count stays at 1 until the last copy goes.
  EXPECT_EQ(state->leased.load(), 1);
  copy.reset();
  EXPECT_EQ(state->leased.load(), 0);
  // A null slot state yields an empty lease.
  EXPECT_FALSE(MakeStagingLease(nullptr));
}

// The two deferred modes, run in processes started with KEST_SNAPSHOT_AT.
TEST_F(SwapchainTest, SnapshotModeFromTheEnvironment) {
  XrSwapchain swapchain = MakeSwapchain(8, 8);
  Swapchain* object = Object(swapchain);
  object->MarkReferencedByProjection();
  ASSERT_EQ(CycleImage(swapchain), XR_SUCCESS);
  FrameImageSource source = object->GetLastReleasedFrameImageSource(0);
  ASSERT_TRUE(source.HasPicture());
  const char* mode = std::getenv("KEST_SNAPSHOT_AT");
  // When the variable is unset, or starts with 'r', the copy is committed at release and is
  // signalled without any further call.
  if (mode == nullptr || mode[0] == 'r') {
    EXPECT_EQ(object->SnapshotAtMode(), SnapshotMode::AtRelease);
    EXPECT_TRUE(KestWaitForFrameImageSource(source, 5000));
    return;
  }
  // A value starting with 'e' selects AtEndFrame; any other value selects AtNextAccess.
  EXPECT_EQ(object->SnapshotAtMode(), mode[0] == 'e' ? SnapshotMode::AtEndFrame : SnapshotMode::AtNextAccess);
  // Deferred: nothing signals the copy until it is committed.
  EXPECT_FALSE(KestWaitForFrameImageSource(source, 50));
  // Each deferred mode needs its own commit: a flush for end-frame, or a fresh acquire for
  // next-access.
  if (mode[0] == 'e') {
    object->FlushPendingSnapshot();  // what xrEndFrame does when it reads the layer
  } else {
    uint32_t index = 0;
    ASSERT_EQ(Xr().AcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);  // the next access
  }
  EXPECT_TRUE(KestWaitForFrameImageSource(source, 5000));
}

}  // namespace
}  // namespace tavrel::testing
