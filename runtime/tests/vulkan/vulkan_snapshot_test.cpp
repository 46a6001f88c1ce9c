// The real Vulkan path on the machine's driver (lavapipe in the test
// environment): instance and device created through the runtime, a session
// on them, hello_xr-like frames rendered into the runtime's swapchain images
// and submitted, and the snapshots streaming receives read back.
#include "vulkan_test_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "entry/dispatch_table.h"
#include "entry/runtime.h"
#include "graphics/vulkan_dispatch.h"
#include "session/session.h"
#include "session/streaming_bridge.h"
#include "swapchain/swapchain.h"

namespace tavrel::testing {
namespace {

// Keeps every frame the runtime sends in a deque shared with the fixture, so a test can hold,
// inspect or drop frames after the runtime has taken ownership of the bridge; it always reports
// started, connected and 90 Hz.
class HeldFramesBridge : public StreamingBridge {
 public:
  struct Shared {
    std::deque<FrameSource> frames;
    TrackingSource* tracking = nullptr;
  };
  explicit HeldFramesBridge(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool Start(uint32_t, uint32_t, uint32_t) override { return true; }
  void Stop() override {}
  bool HasStreamHandle() const override { return true; }
  bool IsConnected() const override { return true; }
  uint32_t TargetRefreshHz() const override { return 90; }
  std::string GetClientName() const override { return "vulkan test"; }
  std::string GetClientIp() const override { return "127.0.0.1"; }
  TrackingSource* GetTrackingReceiver() override { return shared_->tracking; }
  void SendFrame(FrameSource&& frame) override { shared_->frames.push_back(std::move(frame)); }

 private:
  std::shared_ptr<Shared> shared_;
};

// Gives the same pose sample on every call: symmetric field of view, 0.064 interpupillary distance
// and sequence 1.
class FixedTracking : public TrackingSource {
 public:
  FixedTracking() {
    sample_.fov = {-0.8f, 0.8f, 0.8f, -0.8f};
    sample_.ipd = 0.064f;
    sample_.sequence = 1;
  }
  bool IsReceiving() const override { return true; }
  bool GetPredictedPose(TrackingSample* sample) override {
    *sample = sample_;
    return true;
  }
  bool GetLatestPose(TrackingSample* sample) override {
    *sample = sample_;
    return true;
  }
  uint64_t GetTrackingSequence() const override { return sample_.sequence; }
  int64_t GetTrackingTimestamp() const override { return 1000; }
  double GetTrackingReceiveAgeMs() const override { return 1.0; }
  TrackingSample sample_;
};

template <typename Fn>
Fn Xr(XrInstance instance, const char* name) {
  PFN_xrVoidFunction function = nullptr;
  TavGetInstanceProcAddr(instance, name, &function);
  return reinterpret_cast<Fn>(function);
}

// A plain function with the OpenXR calling convention, so its address can be handed to the test
// app as a proc-address callback.
XrResult XRAPI_CALL GetProc(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  return TavGetInstanceProcAddr(instance, name, function);
}

// Reads four bytes at x in row y in memory order, which matches channel order only for RGBA8
// textures.
Rgba8 Pixel(const qv::gpu::Texture& texture, uint32_t x, uint32_t y) {
  const uint8_t* p = texture.Row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;

// The colours of frame n, eye e: distinct per frame and eye.
Rgba8 Background(uint32_t n, int eye) { return {static_cast<uint8_t>(10 + n), static_cast<uint8_t>(100 + eye), 30, 255}; }
// Square stays at red 200, so it can never equal a background whose red is 10 + n; e.g. frame 3
// eye 1 gives background {13,101,30,255} and square {200,23,61,255}.
Rgba8 Square(uint32_t n, int eye) { return {200, static_cast<uint8_t>(20 + n), static_cast<uint8_t>(60 + eye), 255}; }

class VulkanSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVulkanDispatchForTesting();
    bridge_ = std::make_shared<HeldFramesBridge::Shared>();
    bridge_->tracking = &tracking_;
    // Installed before the session is created; the lambda keeps its own reference to the shared
    // frames so they outlive any bridge object.
    SetStreamingBridgeFactory(
        [shared = bridge_](const GraphicsContext&) { return std::make_unique<HeldFramesBridge>(shared); });
    const char* extensions[] = {"XR_KHR_vulkan_enable2"};
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "vulkan-snapshot-test");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = 1;
    info.enabledExtensionNames = extensions;
    ASSERT_EQ(Xr<PFN_xrCreateInstance>(XR_NULL_HANDLE, "xrCreateInstance")(&info, &instance_), XR_SUCCESS);
    XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    ASSERT_EQ(Xr<PFN_xrGetSystem>(instance_, "xrGetSystem")(instance_, &system_info, &system_), XR_SUCCESS);
    XrGraphicsRequirementsVulkan2KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR};
    // Queried before the app creates its Vulkan objects and before the session, which refuses to
    // start without it.
    ASSERT_EQ(Xr<PFN_xrGetVulkanGraphicsRequirements2KHR>(instance_, "xrGetVulkanGraphicsRequirements2KHR")(
                  instance_, system_, &requirements),
              XR_SUCCESS);
    app_ = std::make_unique<VulkanTestApp>();
    std::string error;
    ASSERT_TRUE(app_->Create(instance_, system_, &GetProc, &error)) << error;
    XrGraphicsBindingVulkanKHR binding = app_->Binding();
    XrSessionCreateInfo session_info{XR_TYPE_SESSION_CREATE_INFO};
    session_info.next = &binding;
    session_info.systemId = system_;
    ASSERT_EQ(Xr<PFN_xrCreateSession>(instance_, "xrCreateSession")(instance_, &session_info, &session_), XR_SUCCESS);
    XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
    begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(Xr<PFN_xrBeginSession>(instance_, "xrBeginSession")(session_, &begin), XR_SUCCESS);
    XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    space.poseInReferenceSpace.orientation.w = 1;
    ASSERT_EQ(Xr<PFN_xrCreateReferenceSpace>(instance_, "xrCreateReferenceSpace")(session_, &space, &space_),
              XR_SUCCESS);
  }

  void TearDown() override {
    // Streaming lets go of its pictures before the application's device goes.
    bridge_->frames.clear();
    // The instance is destroyed before validation messages are read, so messages raised while the
    // runtime tears down its Vulkan use are reported too.
    if (instance_ != XR_NULL_HANDLE) Xr<PFN_xrDestroyInstance>(instance_, "xrDestroyInstance")(instance_);
    if (app_) {
      for (const std::string& m : app_->ValidationMessages()) ADD_FAILURE() << "validation: " << m;
    }
    // The app's Vulkan device goes only after the runtime is gone, and the factory is cleared so
    // later tests build their own bridge.
    app_.reset();
    SetStreamingBridgeFactory(nullptr);
    ResetVulkanDispatchForTesting();
  }

  // Format values from 126 upward get depth-stencil usage, all others colour; sampled usage is
  // always added.
  XrSwapchain MakeSwapchain(int64_t format, uint32_t array_size = 1, XrSwapchainUsageFlags usage = 0) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = usage | XR_SWAPCHAIN_USAGE_SAMPLED_BIT |
                      (format >= 126 ? XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                     : XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT);
    info.format = format;
    info.width = kWidth;
    info.height = kHeight;
    info.sampleCount = info.faceCount = info.mipCount = 1;
    info.arraySize = array_size;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    EXPECT_EQ(Xr<PFN_xrCreateSwapchain>(instance_, "xrCreateSwapchain")(session_, &info, &swapchain), XR_SUCCESS);
    uint32_t count = 0;
    // Two-call idiom: the first call only fills count, and the images are then recorded per
    // swapchain in acquire-index order.
    Xr<PFN_xrEnumerateSwapchainImages>(instance_, "xrEnumerateSwapchainImages")(swapchain, 0, &count, nullptr);
    std::vector<XrSwapchainImageVulkanKHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR});
    EXPECT_EQ(Xr<PFN_xrEnumerateSwapchainImages>(instance_, "xrEnumerateSwapchainImages")(
                  swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_SUCCESS);
    for (const auto& image : images) images_[swapchain].push_back(image.image);
    return swapchain;
  }

  // Acquire, wait, render with draw, release.
  template <typename Draw>
  void RenderInto(XrSwapchain swapchain, Draw draw) {
    uint32_t index = 0;
    ASSERT_EQ(Xr<PFN_xrAcquireSwapchainImage>(instance_, "xrAcquireSwapchainImage")(swapchain, nullptr, &index),
              XR_SUCCESS);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(Xr<PFN_xrWaitSwapchainImage>(instance_, "xrWaitSwapchainImage")(swapchain, &wait), XR_SUCCESS);
    // The acquired index picks the image recorded by MakeSwapchain, so draw always gets the image
    // the runtime handed out.
    draw(images_[swapchain][index]);
    ASSERT_EQ(Xr<PFN_xrReleaseSwapchainImage>(instance_, "xrReleaseSwapchainImage")(swapchain, nullptr), XR_SUCCESS);
  }

  // One frame of a stereo application: locate, render both eyes, submit.
  // With the same swapchain for both eyes, it has two slices: one per eye.
  void Frame(uint32_t n, XrSwapchain left, XrSwapchain right) {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(Xr<PFN_xrWaitFrame>(instance_, "xrWaitFrame")(session_, nullptr, &state), XR_SUCCESS);
    ASSERT_EQ(Xr<PFN_xrBeginFrame>(instance_, "xrBeginFrame")(session_, nullptr), XR_SUCCESS);
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    locate.displayTime = state.predictedDisplayTime;
    locate.space = space_;
    XrViewState view_state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    uint32_t count = 0;
    ASSERT_EQ(Xr<PFN_xrLocateViews>(instance_, "xrLocateViews")(session_, &locate, &view_state, 2, &count, views),
              XR_SUCCESS);
    XrSwapchain chains[2] = {left, right};
    XrCompositionLayerProjectionView projection[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                      {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    // The same handle for both eyes means one image with two layers: it is acquired once and both
    // eyes are drawn into it, each in its own layer.
    const bool sliced = left == right;
    if (sliced) {
      RenderInto(left, [&](VkImage image) {
        for (uint32_t eye = 0; eye < 2; ++eye) {
          app_->RenderColour(image, VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, Background(n, eye), Square(n, eye), eye);
        }
      });
    }
    for (int eye = 0; eye < 2; ++eye) {
      if (!sliced) {
        RenderInto(chains[eye], [&](VkImage image) {
          app_->RenderColour(image, VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, Background(n, eye), Square(n, eye));
        });
      }
      // Sliced eyes read layer 0 and 1 of the shared image; separate swapchains always use layer
      // 0.
      projection[eye].subImage.imageArrayIndex = sliced ? eye : 0;
      projection[eye].pose = views[eye].pose;
      projection[eye].fov = views[eye].fov;
      projection[eye].subImage.swapchain = chains[eye];
      projection[eye].subImage.imageRect = {{0, 0}, {static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.space = space_;
    layer.viewCount = 2;
    layer.views = projection;
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = layers;
    // A single projection layer with the located poses; the tests rely on this submission
    // producing what the bridge receives.
    ASSERT_EQ(Xr<PFN_xrEndFrame>(instance_, "xrEndFrame")(session_, &end), XR_SUCCESS);
  }

  // The picture of frame n for one eye: background around, square inside.
  void ExpectFramePicture(const FrameImageSource& source, uint32_t n, int eye) {
    ASSERT_TRUE(source.HasPicture());
    // The snapshot copy may still be in flight on the GPU, so it is waited for before any pixel is
    // read.
    ASSERT_TRUE(KestWaitForFrameImageSource(source, 10000));
    const qv::gpu::Texture& t = *source.texture;
    ASSERT_EQ(t.Width(), kWidth);
    ASSERT_EQ(t.Format(), qv::gpu::PixelFormat::RGBA8Unorm);
    SquareRect s = SquareFor(kWidth, kHeight);
    uint32_t square_pixels = 0, background_pixels = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        bool inside = x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
        Rgba8 p = Pixel(t, x, y);
        // Only exact colour matches are counted, so one wrong pixel anywhere breaks one of the two
        // totals below.
        if (inside ? p == Square(n, eye) : p == Background(n, eye)) ++(inside ? square_pixels : background_pixels);
      }
    }
    EXPECT_EQ(square_pixels, s.width * s.height) << "frame " << n << " eye " << eye;
    EXPECT_EQ(background_pixels, kWidth * kHeight - s.width * s.height) << "frame " << n << " eye " << eye;
  }

  FixedTracking tracking_;
  std::shared_ptr<HeldFramesBridge::Shared> bridge_;
  std::unique_ptr<VulkanTestApp> app_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = 0;
  XrSession session_ = XR_NULL_HANDLE;
  XrSpace space_ = XR_NULL_HANDLE;
  // Swapchain images per handle, in the order enumeration returned them.
  std::map<XrSwapchain, std::vector<VkImage>> images_;
};

TEST_F(VulkanSnapshotTest, RunsOnTheTestDriverWithValidation) {
  std::printf("Vulkan device: %s, validation layer %s\n", app_->DeviceName().c_str(),
              app_->ValidationEnabled() ? "on" : "not installed");
  // A session on the real driver leaves the dispatch holding the driver's vkGetInstanceProcAddr
  // and marks the session's graphics as Vulkan.
  EXPECT_NE(gVulkanDispatch.vkGetInstanceProcAddr, nullptr);
  EXPECT_TRUE(Runtime::FromHandle<Session>(session_) != nullptr);
  EXPECT_EQ(Runtime::FromHandle<Session>(session_)->Graphics().api, GraphicsApi::Vulkan);
}

TEST_F(VulkanSnapshotTest, StreamedFramesHoldTheRenderedSceneAndLaterFramesNeverChangeThem) {
  XrSwapchain left = MakeSwapchain(VK_FORMAT_R8G8B8A8_UNORM);
  XrSwapchain right = MakeSwapchain(VK_FORMAT_R8G8B8A8_UNORM);
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_NO_FATAL_FAILURE(Frame(n, left, right));
  ASSERT_FALSE(bridge_->frames.empty());
  // Streaming keeps the newest frame while the application goes on.
  FrameSource held = std::move(bridge_->frames.back());
  bridge_->frames.clear();
  const uint32_t held_n = 3;
  ExpectFramePicture(held.left, held_n, 0);
  ExpectFramePicture(held.right, held_n, 1);
  // Every swapchain image is rendered again, several times, with new colours.
  for (uint32_t n = 4; n <= 12; ++n) {
    ASSERT_NO_FATAL_FAILURE(Frame(n, left, right));
    bridge_->frames.clear();
  }
  // All GPU work is finished before the held frame is checked again, so a late overwrite would
  // show up.
  app_->WaitIdle();
  ExpectFramePicture(held.left, held_n, 0);
  ExpectFramePicture(held.right, held_n, 1);
  ASSERT_NO_FATAL_FAILURE(Frame(13, left, right));
  ASSERT_FALSE(bridge_->frames.empty());
  ExpectFramePicture(bridge_->frames.back().left, 13, 0);
  ExpectFramePicture(bridge_->frames.back().right, 13, 1);
}

TEST_F(VulkanSnapshotTest, AFullPoolGivesNoPictureAndRecoversWhenStreamingLetsGo) {
  XrSwapchain left = MakeSwapchain(VK_FORMAT_R8G8B8A8_UNORM);
  XrSwapchain right = MakeSwapchain(VK_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NO_FATAL_FAILURE(Frame(1, left, right));
  // Frame 1 is dropped, so the seven frames that follow all stay held.
  bridge_->frames.clear();
  // Streaming holds every frame: at most four snapshots per swapchain exist.
  for (uint32_t n = 2; n <= 8; ++n) ASSERT_NO_FATAL_FAILURE(Frame(n, left, right));
  uint32_t with_picture = 0;
  uint32_t without_picture = 0;
  for (const FrameSource& frame : bridge_->frames) {
    if (frame.left.HasPicture()) {
      ++with_picture;
      // Whichever frame it is, it is whole: its background tells which.
      ASSERT_TRUE(KestWaitForFrameImageSource(frame.left, 10000));
      // Background red is 10 + n, so e.g. a red of 15 means frame 5.
      const uint32_t n = Pixel(*frame.left.texture, 0, 0).r - 10u;
      EXPECT_GE(n, 2u);
      EXPECT_LE(n, 8u);
      ExpectFramePicture(frame.left, n, 0);
    } else {
      ++without_picture;
    }
  }
  // Seven held frames against at most four snapshots per swapchain: some frames must arrive
  // without a picture.
  EXPECT_LE(with_picture, 4u);
  EXPECT_GE(without_picture, 1u);
  bridge_->frames.clear();
  // Once streaming drops every held frame, a new frame gets a picture again.
  ASSERT_NO_FATAL_FAILURE(Frame(9, left, right));
  ASSERT_FALSE(bridge_->frames.empty());
  ExpectFramePicture(bridge_->frames.back().left, 9, 0);
}

// One swapchain with a slice per eye: each eye streams its own slice, and
// rendering both slices again leaves the held frame as it was.
TEST_F(VulkanSnapshotTest, ASlicedSwapchainStreamsEachEyeFromItsSliceAndKeepsHeldFrames) {
  // An array size of 2 gives one layer per eye for the sliced path in Frame.
  XrSwapchain both = MakeSwapchain(VK_FORMAT_R8G8B8A8_UNORM, 2);
  for (uint32_t n = 1; n <= 2; ++n) ASSERT_NO_FATAL_FAILURE(Frame(n, both, both));
  ASSERT_FALSE(bridge_->frames.empty());
  FrameSource held = std::move(bridge_->frames.back());
  bridge_->frames.clear();
  ExpectFramePicture(held.left, 2, 0);
  ExpectFramePicture(held.right, 2, 1);
  for (uint32_t n = 3; n <= 9; ++n) {
    ASSERT_NO_FATAL_FAILURE(Frame(n, both, both));
    bridge_->frames.clear();
  }
  app_->WaitIdle();
  ExpectFramePicture(held.left, 2, 0);
  ExpectFramePicture(held.right, 2, 1);
}

// Every colour format an application may pick (hello_xr takes the first
// offered, B8G8R8A8_UNORM): the snapshot carries the matching texture format,
// so streaming reads the scene's colours in the right channel order, and an
// sRGB image decodes back to the linear colours it was rendered with.
TEST_F(VulkanSnapshotTest, EveryColourFormatStreamsTheSceneInItsOwnChannelOrder) {
  struct Case {
    VkFormat format;
    qv::gpu::PixelFormat snapshot;
  };
  const Case cases[] = {{VK_FORMAT_B8G8R8A8_UNORM, qv::gpu::PixelFormat::BGRA8Unorm},
                        {VK_FORMAT_R8G8B8A8_UNORM, qv::gpu::PixelFormat::RGBA8Unorm},
                        {VK_FORMAT_B8G8R8A8_SRGB, qv::gpu::PixelFormat::BGRA8Unorm_sRGB},
                        {VK_FORMAT_R8G8B8A8_SRGB, qv::gpu::PixelFormat::RGBA8Unorm_sRGB}};
  // Channels far apart, so a swap of red and blue cannot pass.
  const Rgba8 background{230, 128, 20, 255};
  const Rgba8 square{16, 64, 250, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    XrSwapchain chain = MakeSwapchain(c.format);
    // No frame is submitted here; the swapchain is marked as referenced by a projection, and the
    // snapshot is then taken straight from its last released image.
    Runtime::FromHandle<Swapchain>(chain)->MarkReferencedByProjection();
    RenderInto(chain, [&](VkImage image) {
      app_->RenderColour(image, c.format, kWidth, kHeight, background, square);
    });
    FrameImageSource source = Runtime::FromHandle<Swapchain>(chain)->GetLastReleasedFrameImageSource(0);
    ASSERT_TRUE(source.HasPicture());
    ASSERT_TRUE(KestWaitForFrameImageSource(source, 10000));
    ASSERT_EQ(source.texture->Format(), c.snapshot);
    const SquareRect r = SquareFor(kWidth, kHeight);
    auto expect_colour = [&](uint32_t x, uint32_t y, Rgba8 colour) {
      const glm::vec4 read = source.texture->Read(x, y);
      // One 8-bit step of tolerance covers the sRGB encode and decode.
      EXPECT_NEAR(read.r, colour.r / 255.0f, 1.5f / 255.0f) << x << "," << y;
      EXPECT_NEAR(read.g, colour.g / 255.0f, 1.5f / 255.0f) << x << "," << y;
      EXPECT_NEAR(read.b, colour.b / 255.0f, 1.5f / 255.0f) << x << "," << y;
      EXPECT_NEAR(read.a, 1.0f, 0.5f / 255.0f) << x << "," << y;
    };
    expect_colour(0, 0, background);
    expect_colour(kWidth - 1, kHeight - 1, background);
    expect_colour(r.x, r.y, square);
    expect_colour(r.x + r.width - 1, r.y + r.height - 1, square);
    // Just past the square's last corner, on its diagonal, the background must already show, so
    // the square is not one pixel too large.
    expect_colour(r.x + r.width, r.y + r.height, background);
  }
}

TEST_F(VulkanSnapshotTest, DepthSnapshotsHoldTheDepthValues) {
  // Both depth formats, with or without stencil, must produce a 32-bit float depth snapshot.
  for (int64_t format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
    SCOPED_TRACE(format);
    XrSwapchain depth = MakeSwapchain(format);
    Runtime::FromHandle<Swapchain>(depth)->MarkReferencedByProjection();
    // The second value is rendered over the first, so its read-back also shows the snapshot
    // follows the newest release.
    for (float value : {0.25f, 0.625f}) {
      RenderInto(depth, [&](VkImage image) {
        app_->RenderDepth(image, static_cast<VkFormat>(format), kWidth, kHeight, value);
      });
      FrameImageSource source = Runtime::FromHandle<Swapchain>(depth)->GetLastReleasedFrameImageSource(0);
      ASSERT_TRUE(source.HasPicture());
      ASSERT_TRUE(KestWaitForFrameImageSource(source, 10000));
      EXPECT_EQ(source.texture->Format(), qv::gpu::PixelFormat::Depth32Float);
      EXPECT_FLOAT_EQ(source.texture->Read(0, 0).x, value);
      EXPECT_FLOAT_EQ(source.texture->Read(kWidth - 1, kHeight - 1).x, value);
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
