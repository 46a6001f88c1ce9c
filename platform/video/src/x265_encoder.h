// The libx265 backend (10-bit build), driven through x265's own API.
// Configured for immediate output: every Encode call returns the coded frame
// of the picture it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hevc_encoder.h"
#include "qv/video/encoder_request.h"
#include "qv/video/format_description.h"
#include "qv/video/x265_configuration.h"

struct x265_api;
struct x265_param;
struct x265_encoder;

namespace qv::video {

class X265Encoder final : public HevcEncoder {
 public:
  // Null (with the reason in *status) when x265 refuses the settings.
  static std::unique_ptr<X265Encoder> Open(const X265Configuration& configuration, int width, int height,
                                           VideoStatus* status);
  ~X265Encoder() override;

  VideoStatus Flush() override;
  const char* Name() const override { return EncoderChoiceName(EncoderChoice::kX265); }

  const std::shared_ptr<const FormatDescription>& Format() const { return format_; }

 protected:
  VideoStatus EncodePicture(const PixelBuffer& picture, MediaTime pts, bool force_idr, SampleBuffer* sample) override;

 private:
  X265Encoder(const x265_api* api, x265_param* param, x265_encoder* encoder, int width, int height);
  void SplitChroma(const PixelBuffer& picture);

  const x265_api* api_;
  x265_param* param_;
  x265_encoder* encoder_;
  const int width_;
  const int height_;
  std::shared_ptr<const FormatDescription> format_;
  // x265 takes planar chroma; the buffer's interleaved plane is split here.
  std::vector<std::uint16_t> cb_;
  std::vector<std::uint16_t> cr_;
};

}  // namespace qv::video
