// The sample application: instance, session on the GPU stand-in, one
// swapchain per eye (plus depth when asked), the frame loop and teardown.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <qv/gpu/gpu.h>

#include "options.h"

namespace xr_sample {

class XrApp {
 public:
  explicit XrApp(Options options);
  ~XrApp();
  XrApp(const XrApp&) = delete;
  XrApp& operator=(const XrApp&) = delete;

  // Runs until the session reaches EXITING; returns the process exit status.
  int Run();

 private:
  struct EyeSwapchain {
    XrSwapchain handle = XR_NULL_HANDLE;
    std::vector<qv::gpu::Texture*> images;
  };

  bool Check(XrResult result, const char* what);
  bool CreateInstance();
  bool CreateSession();
  bool CreateSwapchains();
  // width, height 0: the eye image size.
  EyeSwapchain CreateSwapchain(int64_t format, uint32_t width = 0, uint32_t height = 0);
  void PollEvents();
  void HandleStateChange(XrSessionState state);
  bool RunFrame();
  bool RenderEye(EyeSwapchain& swapchain, uint32_t eye, bool depth, uint32_t frame_index, uint32_t* image_index);
  // The panel's image, drawn into each swapchain image once.
  bool RenderPanel();
  // Prints the submitted fields of view whenever they change.
  void NoteFov(const XrView* views);
  void Teardown();
  int Summarise();

  Options options_;
  XrInstance instance_ = XR_NULL_HANDLE;
  XrSystemId system_ = XR_NULL_SYSTEM_ID;
  XrSession session_ = XR_NULL_HANDLE;
  XrSpace space_ = XR_NULL_HANDLE;
  XrViewConfigurationType view_type_ = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  uint32_t view_count_ = 2;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<EyeSwapchain> colour_;
  std::vector<EyeSwapchain> depth_;
  XrSpace view_space_ = XR_NULL_HANDLE;  // the head, for the panel
  EyeSwapchain panel_;
  std::vector<bool> panel_drawn_;
  XrFovf printed_fov_[2]{};

  qv::gpu::Ref<qv::gpu::CommandQueue> queue_;
  qv::gpu::Ref<qv::gpu::ComputePipelineState> pipeline_;
  qv::gpu::Ref<qv::gpu::CommandBuffer> last_render_;  // this frame's last drawing

  XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
  std::vector<XrSessionState> states_;
  bool running_ = false;
  bool exit_requested_ = false;
  bool exiting_ = false;
  bool failed_ = false;
  uint32_t frames_submitted_ = 0;
  // Located views flagged valid whose pose or field of view is not finite.
  uint32_t non_finite_views_ = 0;
  uint32_t frames_begun_ = 0;
  uint32_t decode_failures_ = 0;
  uint32_t decodes_ = 0;
  int64_t first_display_time_ = 0;
  int64_t last_display_time_ = 0;
  double start_seconds_ = 0.0;
};

}  // namespace xr_sample
