// The libavcodec backend: one of libavcodec's HEVC encoders (libx265,
// hevc_vaapi, hevc_nvenc) opened with the session's settings. What differs
// between them -- their options and how a picture reaches them -- is a
// LibavFlavour, one file per encoder; the rest (rate, GOP, one picture in
// and one unit out, the unit's form) is shared here.
#pragma once

#include <memory>
#include <string>

#include "hevc_encoder.h"
#include "qv/video/compression_properties.h"
#include "qv/video/encoder_request.h"
#include "qv/video/format_description.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace qv::video {

class LibavFlavour {
 public:
  virtual ~LibavFlavour() = default;
  virtual const char* CodecName() const = 0;  // libavcodec's encoder name
  virtual const char* Name() const = 0;       // the backend's EncoderChoiceName
  // Completes the context (pixel format, device, the encoder's own options)
  // after the shared settings are in; false with the reason in *error.
  virtual bool Configure(AVCodecContext* context, const CompressionProperties& properties, AVDictionary** options,
                         std::string* error) = 0;
  // The frame that carries one picture to the encoder; null on failure. It
  // stays the flavour's and is valid until the next call.
  virtual AVFrame* Frame(const PixelBuffer& picture) = 0;
};

std::unique_ptr<LibavFlavour> MakeLibavX265Flavour();
std::unique_ptr<LibavFlavour> MakeVaapiFlavour(std::string device);
std::unique_ptr<LibavFlavour> MakeNvencFlavour();

class LibavEncoder final : public HevcEncoder {
 public:
  // Null when the encoder is missing or refuses to open; *error then says
  // why in libavcodec's and the device's own words.
  static std::unique_ptr<LibavEncoder> Open(std::unique_ptr<LibavFlavour> flavour,
                                            const CompressionProperties& properties, std::string* error);
  ~LibavEncoder() override;

  VideoStatus Flush() override;
  const char* Name() const override { return flavour_->Name(); }

 protected:
  VideoStatus EncodePicture(const PixelBuffer& picture, MediaTime pts, bool key_frame, SampleBuffer* sample) override;

 private:
  LibavEncoder(std::unique_ptr<LibavFlavour> flavour, int width, int height);

  std::unique_ptr<LibavFlavour> flavour_;
  const int width_;
  const int height_;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::shared_ptr<const FormatDescription> format_;
};

// Runs libavcodec calls with their log lines kept from standard error and
// collected instead (this thread only), so that an encoder that cannot open
// is reported in one line of ours.
class LibavLogCapture {
 public:
  LibavLogCapture();
  ~LibavLogCapture();
  LibavLogCapture(const LibavLogCapture&) = delete;
  LibavLogCapture& operator=(const LibavLogCapture&) = delete;
  // The error lines seen so far, joined with "; ".
  const std::string& Errors() const { return errors_; }

 private:
  std::string errors_;
  std::string* previous_;
};

// libavcodec's text for an error code.
std::string LibavErrorText(int code);

// Points *frame at the picture's two P010 planes as they are, without a
// copy: the picture's own layout is what the hardware encoders take.
void WrapP010(const PixelBuffer& picture, AVFrame* frame);

}  // namespace qv::video
