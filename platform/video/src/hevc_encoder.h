// One open HEVC encoder behind the compression session. Every Encode call
// codes one picture and gives back that picture's own coded frame: a sample
// of 4-byte length-prefixed NAL units (slices and SEI) whose format
// description holds the parameter sets (VPS, SPS, PPS), marked sync for IDR
// pictures. The backends (libx265 directly, libavcodec's encoders) differ in
// how they code, never in what they hand back.
#pragma once

#include "qv/video/media_time.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/sample_buffer.h"
#include "qv/video/video_status.h"

namespace qv::video {

class HevcEncoder {
 public:
  virtual ~HevcEncoder() = default;  // closes the encoder
  HevcEncoder(const HevcEncoder&) = delete;
  HevcEncoder& operator=(const HevcEncoder&) = delete;

  // Codes one picture of the encoder's size into *sample; with
  // force_key_frame, or after RequestKeyFrame, as an IDR picture.
  VideoStatus Encode(const PixelBuffer& picture, MediaTime pts, bool force_key_frame, SampleBuffer* sample) {
    const VideoStatus status = EncodePicture(picture, pts, force_key_frame || key_frame_requested_, sample);
    // A request stays pending until a picture has been coded.
    if (Succeeded(status)) key_frame_requested_ = false;
    return status;
  }
  // Makes the next coded picture an IDR picture.
  void RequestKeyFrame() { key_frame_requested_ = true; }
  // Ends the stream: drains whatever the encoder still holds. Every picture
  // came out of its own call, so finding anything is a malfunction.
  virtual VideoStatus Flush() = 0;
  // The name of the backend in use: "x265", "libavcodec-x265", "vaapi",
  // "nvenc" (what KEST_ENCODER calls them).
  virtual const char* Name() const = 0;

 protected:
  HevcEncoder() = default;
  virtual VideoStatus EncodePicture(const PixelBuffer& picture, MediaTime pts, bool key_frame,
                                    SampleBuffer* sample) = 0;

 private:
  bool key_frame_requested_ = false;
};

}  // namespace qv::video
