// hevc_vaapi: a VAAPI device on a DRM render node and a frames context of
// P010 surfaces; each picture is uploaded into a surface and the surface is
// coded (libavcodec's hardware-encoding sequence: av_hwdevice_ctx_create,
// av_hwframe_ctx_init, av_hwframe_get_buffer, av_hwframe_transfer_data).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libav_encoder.h"

namespace qv::video {
namespace {

constexpr int kSurfacePool = 4;

class VaapiFlavour final : public LibavFlavour {
 public:
  explicit VaapiFlavour(std::string device) : device_(std::move(device)) {}
  ~VaapiFlavour() override {
    av_frame_free(&surface_);
    av_frame_free(&upload_);
    av_buffer_unref(&frames_);
    av_buffer_unref(&device_context_);
  }
  const char* CodecName() const override { return "hevc_vaapi"; }
  const char* Name() const override { return EncoderChoiceName(EncoderChoice::kVaapi); }

  bool Configure(AVCodecContext* context, const CompressionProperties& properties, AVDictionary** options,
                 std::string* error) override {
    // The node's own error says more than libva's "no display".
    const int node = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (node < 0) {
      *error = device_ + ": " + std::strerror(errno);
      return false;
    }
    ::close(node);
    int rc = av_hwdevice_ctx_create(&device_context_, AV_HWDEVICE_TYPE_VAAPI, device_.c_str(), nullptr, 0);
    if (rc < 0) return Fail(rc, "device", error);
    frames_ = av_hwframe_ctx_alloc(device_context_);
    if (frames_ == nullptr) return Fail(AVERROR(ENOMEM), "frames", error);
    auto* frames = reinterpret_cast<AVHWFramesContext*>(frames_->data);
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = AV_PIX_FMT_P010LE;
    frames->width = properties.width;
    frames->height = properties.height;
    frames->initial_pool_size = kSurfacePool;
    if ((rc = av_hwframe_ctx_init(frames_)) < 0) return Fail(rc, "P010 surfaces", error);
    context->pix_fmt = AV_PIX_FMT_VAAPI;
    context->hw_frames_ctx = av_buffer_ref(frames_);
    // One surface in flight: a picture's unit comes back from its own call.
    av_dict_set(options, "async_depth", "1", 0);
    av_dict_set(options, "rc_mode", properties.average_bit_rate ? "VBR" : "CQP", 0);
    upload_ = av_frame_alloc();
    surface_ = av_frame_alloc();
    if (context->hw_frames_ctx == nullptr || upload_ == nullptr || surface_ == nullptr) {
      return Fail(AVERROR(ENOMEM), "frames", error);
    }
    return true;
  }

  AVFrame* Frame(const PixelBuffer& picture) override {
    WrapP010(picture, upload_);
    av_frame_unref(surface_);
    if (av_hwframe_get_buffer(frames_, surface_, 0) < 0) return nullptr;
    if (av_hwframe_transfer_data(surface_, upload_, 0) < 0) return nullptr;
    return surface_;
  }

 private:
  static bool Fail(int code, const char* what, std::string* error) {
    *error = std::string(what) + ": " + LibavErrorText(code);
    return false;
  }

  const std::string device_;
  AVBufferRef* device_context_ = nullptr;
  AVBufferRef* frames_ = nullptr;
  AVFrame* upload_ = nullptr;
  AVFrame* surface_ = nullptr;
};

}  // namespace

std::unique_ptr<LibavFlavour> MakeVaapiFlavour(std::string device) {
  return std::make_unique<VaapiFlavour>(std::move(device));
}

}  // namespace qv::video
