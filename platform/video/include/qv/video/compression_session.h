// An HEVC compression session (Main 10) on the encoder its request
// names: libx265, or one of libavcodec's (hevc_vaapi, hevc_nvenc, libx265);
// every backend hands back the same form of coded frame.
//
// Create it for a picture size, set its properties, prepare it, then submit
// pixel buffers. Each submitted frame is coded on the session's own output
// thread, strictly in submission order, and handed to the output callback
// together with the source token it was submitted with. The coded frame is
// a SampleBuffer of 4-byte length-prefixed NAL units; the parameter sets are
// in its format description.
//
// Thread-safety: the setters, PrepareToEncodeFrames, EncodeFrame,
// CompleteFrames and Invalidate may be called from any one thread at a time
// (the submitting thread). The callback must not call CompleteFrames or
// destroy the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qv/video/compression_properties.h"
#include "qv/video/encoder_request.h"
#include "qv/video/media_time.h"
#include "qv/video/pixel_buffer.h"
#include "qv/video/sample_buffer.h"
#include "qv/video/video_status.h"
#include "qv/video/x265_configuration.h"

namespace qv::video {

// Called on the session's output thread once per submitted frame. On
// success status is kOk and sample holds the frame (valid during the call
// only); otherwise sample is null.
using CompressionOutputCallback = void (*)(void* output_refcon, std::uint64_t source_token, VideoStatus status,
                                           const SampleBuffer* sample);

struct EncodeFrameOptions {
  bool force_key_frame = false;  // code this frame as an IDR picture
};

class CompressionSession {
 public:
  // Largest picture accepted (HEVC level 6.2 limits).
  static constexpr int kMaxSide = 16888;
  static constexpr std::int64_t kMaxLumaSamples = 35'651'584;

  // kInvalidArgument for a size x265 cannot code (not positive, odd, too
  // large) or a missing callback.
  static VideoStatus Create(int width, int height, CompressionOutputCallback callback, void* output_refcon,
                            std::unique_ptr<CompressionSession>* out);
  ~CompressionSession();
  CompressionSession(const CompressionSession&) = delete;
  CompressionSession& operator=(const CompressionSession&) = delete;

  // Property setters: kInvalidArgument for an out-of-range value,
  // kPropertyReadOnly once the session is prepared, kInvalidSession after
  // Invalidate.
  VideoStatus SetRealTime(bool real_time);
  VideoStatus SetAllowFrameReordering(bool allow);
  VideoStatus SetProfileLevel(HevcProfile profile);
  // -1 removes the limit.
  VideoStatus SetMaxFrameDelayCount(int frames);
  // 0 means no limit.
  VideoStatus SetMaxKeyFrameInterval(int frames);
  // Intra refresh waves instead of scheduled keyframes (see
  // CompressionProperties::intra_refresh).
  VideoStatus SetIntraRefresh(bool on);
  VideoStatus SetAverageBitRate(std::int64_t bits_per_second);
  VideoStatus SetExpectedFrameRate(double frames_per_second);
  VideoStatus SetDataRateLimits(std::int64_t bytes, double seconds);

  // Opens the encoder with the properties set so far and starts the output
  // thread. Called by the first EncodeFrame when not called before.
  VideoStatus PrepareToEncodeFrames();

  // Queues one frame; the session holds its own reference to the buffer
  // until the frame is coded. With a frame-delay limit of n, returns only
  // when at most n submitted frames are still undelivered.
  VideoStatus EncodeFrame(PixelBuffer* image, MediaTime pts, MediaTime duration, const EncodeFrameOptions& options,
                          std::uint64_t source_token);

  // Returns when every frame submitted so far has been delivered.
  VideoStatus CompleteFrames();

  // Stops the session: frames still queued are delivered with
  // kInvalidSession, the output thread ends, later calls fail.
  void Invalidate();

  CompressionProperties Properties() const;
  // The x265 settings the properties map to (what Prepare applies).
  X265Configuration X265Settings() const;

  // Which encoder Prepare opens (x265 unless set); kPropertyReadOnly once
  // prepared.
  VideoStatus SetEncoderRequest(const EncoderRequest& request);
  // The backend's name once prepared ("x265", "vaapi", ...); empty before.
  std::string EncoderInUse() const;
  // Prepare's one line on the choice: the encoder chosen and why, with the
  // error of each encoder passed over; "ERROR: ..." when a named encoder
  // could not open and x265 codes instead. Empty before Prepare.
  std::string EncoderSelectionNote() const;

  class Impl;

 private:
  explicit CompressionSession(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::video
