// libx265 through libavcodec: the x265 backend's own settings, handed over
// as x265-params so that both backends code with the same parameters.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <string>

#include "libav_encoder.h"
#include "qv/video/pixel_format.h"
#include "qv/video/x265_configuration.h"

namespace qv::video {
namespace {

// Options libavcodec sets itself from the context: the picture's size and
// layout, and the stream's framing (Annex-B, parameter sets with the open
// encoder instead of in every keyframe).
bool SetByLibavcodec(const std::string& name) {
  return name == "input-res" || name == "input-csp" || name == "annexb" || name == "repeat-headers";
}

std::string X265Params(const X265Configuration& configuration) {
  std::string params;
  for (const X265Option& option : configuration.options) {
    if (option.scope == X265Option::Scope::kCommandLineOnly || SetByLibavcodec(option.name)) continue;
    if (!params.empty()) params += ':';
    params += option.name + '=' + option.value;
  }
  return params;
}

class LibavX265Flavour final : public LibavFlavour {
 public:
  ~LibavX265Flavour() override { av_frame_free(&frame_); }
  const char* CodecName() const override { return "libx265"; }
  const char* Name() const override { return EncoderChoiceName(EncoderChoice::kLibavcodecX265); }

  bool Configure(AVCodecContext* context, const CompressionProperties& properties, AVDictionary** options,
                 std::string* error) override {
    // libx265 takes planar 10-bit samples, not P010's shared chroma plane.
    context->pix_fmt = AV_PIX_FMT_YUV420P10LE;
    // x265's pool and frame threads come from its own parameters.
    context->thread_count = 0;
    const X265Configuration x265 = MapToX265(properties);
    av_dict_set(options, "preset", x265.preset.c_str(), 0);
    if (!x265.tune.empty()) av_dict_set(options, "tune", x265.tune.c_str(), 0);
    if (!x265.profile.empty()) av_dict_set(options, "profile", x265.profile.c_str(), 0);
    av_dict_set(options, "forced-idr", "1", 0);
    av_dict_set(options, "x265-params", X265Params(x265).c_str(), 0);
    frame_ = av_frame_alloc();
    if (frame_ == nullptr) {
      *error = "out of memory";
      return false;
    }
    frame_->format = context->pix_fmt;
    frame_->width = properties.width;
    frame_->height = properties.height;
    if (av_frame_get_buffer(frame_, 0) < 0) {
      *error = "no memory for the picture";
      return false;
    }
    return true;
  }

  AVFrame* Frame(const PixelBuffer& picture) override {
    if (av_frame_make_writable(frame_) < 0) return nullptr;
    // 16-bit containers with the code in the top ten bits, down to the codes.
    const int width = frame_->width;
    const int height = frame_->height;
    for (int y = 0; y < height; ++y) {
      const std::uint16_t* in = picture.PlaneRow(0, y);
      auto* out = reinterpret_cast<std::uint16_t*>(frame_->data[0] + std::size_t(frame_->linesize[0]) * y);
      for (int x = 0; x < width; ++x) out[x] = std::uint16_t(in[x] >> kTenBitContainerShift);
    }
    for (int y = 0; y < height / 2; ++y) {
      const std::uint16_t* in = picture.PlaneRow(1, y);
      auto* cb = reinterpret_cast<std::uint16_t*>(frame_->data[1] + std::size_t(frame_->linesize[1]) * y);
      auto* cr = reinterpret_cast<std::uint16_t*>(frame_->data[2] + std::size_t(frame_->linesize[2]) * y);
      for (int x = 0; x < width / 2; ++x) {
        cb[x] = std::uint16_t(in[2 * x] >> kTenBitContainerShift);
        cr[x] = std::uint16_t(in[2 * x + 1] >> kTenBitContainerShift);
      }
    }
    return frame_;
  }

 private:
  AVFrame* frame_ = nullptr;
};

}  // namespace

std::unique_ptr<LibavFlavour> MakeLibavX265Flavour() { return std::make_unique<LibavX265Flavour>(); }

}  // namespace qv::video
