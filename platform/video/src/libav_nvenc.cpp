// hevc_nvenc: NVIDIA's encoder takes P010 pictures from system memory and
// uploads them itself; the options ask for its lowest-latency mode.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <string>

#include "libav_encoder.h"

namespace qv::video {
namespace {

class NvencFlavour final : public LibavFlavour {
 public:
  ~NvencFlavour() override { av_frame_free(&frame_); }
  const char* CodecName() const override { return "hevc_nvenc"; }
  const char* Name() const override { return EncoderChoiceName(EncoderChoice::kNvenc); }

  bool Configure(AVCodecContext* context, const CompressionProperties& properties, AVDictionary** options,
                 std::string* error) override {
    context->pix_fmt = AV_PIX_FMT_P010LE;
    av_dict_set(options, "preset", "p1", 0);
    av_dict_set(options, "tune", "ull", 0);
    av_dict_set(options, "zerolatency", "1", 0);
    av_dict_set(options, "delay", "0", 0);
    av_dict_set(options, "rc-lookahead", "0", 0);
    av_dict_set(options, "forced-idr", "1", 0);
    av_dict_set(options, "profile", "main10", 0);
    if (properties.average_bit_rate) av_dict_set(options, "rc", "cbr", 0);
    // A refresh wave over the GOP in place of scheduled IDR pictures.
    if (properties.intra_refresh) av_dict_set(options, "intra-refresh", "1", 0);
    frame_ = av_frame_alloc();
    if (frame_ == nullptr) {
      *error = "out of memory";
      return false;
    }
    return true;
  }

  AVFrame* Frame(const PixelBuffer& picture) override {
    // libavcodec copies the planes on submission.
    WrapP010(picture, frame_);
    return frame_;
  }

 private:
  AVFrame* frame_ = nullptr;
};

}  // namespace

std::unique_ptr<LibavFlavour> MakeNvencFlavour() { return std::make_unique<NvencFlavour>(); }

}  // namespace qv::video
