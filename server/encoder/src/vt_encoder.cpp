// The C-callable encoder layer: session and pool set-up, buffer hand-out,
// submission, flush and teardown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "encoder_env.h"
#include "qv/video/pixel_buffer_ref.h"
#include "vt_encoder_state.h"

namespace {

using qv::video::CompressionSession;
using qv::video::PixelBuffer;
using qv::video::PixelBufferPool;
using qv::video::VideoStatus;

constexpr int kPoolMinimumBuffers = 3;
constexpr std::int32_t kNanosecondTimescale = 1'000'000'000;

void MakePool(VtEncoder* encoder, int pool_max) {
  qv::video::PixelBufferAttributes attributes;
  attributes.width = encoder->width;
  attributes.height = encoder->height;
  attributes.pixel_format = qv::video::kPixelFormat420YpCbCr10BiPlanarVideoRange;
  // A pool that cannot be made leaves dequeue returning null.
  encoder->pool = PixelBufferPool::Create({std::min(pool_max, kPoolMinimumBuffers)}, attributes);
  encoder->aux_attributes.allocation_threshold = pool_max;
}

// Writes text like snprintf: cut to capacity, always terminated when
// capacity > 0; returns the full text's length.
size_t WriteText(const std::string& text, char* buffer, size_t capacity) {
  if (buffer != nullptr && capacity > 0) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

void SetSessionProperties(CompressionSession& session, const tav::encoder::EncoderEnv& env, std::int32_t fps,
                          std::int32_t bitrate) {
  // Only the data-rate limit's result is reported; the other properties
  // keep the encoder's default when refused.
  session.SetRealTime(true);
  session.SetAllowFrameReordering(false);
  session.SetProfileLevel(qv::video::HevcProfile::kMain10);
  if (env.max_frame_delay >= 0) session.SetMaxFrameDelayCount(env.max_frame_delay);
  std::fprintf(stderr, "[Server] vt_encoder: gop=%d frames (fps=%d) (kest-b4e-gop)\n", env.gop, fps);
  session.SetMaxKeyFrameInterval(env.gop);
  session.SetIntraRefresh(env.intra_refresh);
  session.SetAverageBitRate(bitrate);
  session.SetExpectedFrameRate(fps);
  std::fprintf(stderr,
               "[Server] vt_encoder: pool_max=%d max_frame_delay=%d rate_window=%.2fs peak=%.2fx "
               "(kest-vr11-encthru/9y4)\n",
               env.pool_max, env.max_frame_delay, env.rate_window, env.rate_peak);
  const std::int64_t bytes = tav::encoder::DataRateLimitBytes(env.rate_peak, bitrate, env.rate_window);
  const VideoStatus status = session.SetDataRateLimits(bytes, env.rate_window);
  if (status != VideoStatus::kOk) {
    std::fprintf(stderr, "[vt_encoder] WARN: DataRateLimits set failed (%d)\n", int(status));
  }
}

}  // namespace

extern "C" VtEncoder* vt_encoder_create(int32_t width, int32_t height, int32_t fps, int32_t bitrate_bps,
                                        VtEncoderCallback callback, void* user_data) {
  if (callback == nullptr) return nullptr;
  VtEncoder* encoder = new (std::nothrow) VtEncoder();
  if (encoder == nullptr) return nullptr;
  encoder->width = width;
  encoder->height = height;
  encoder->callback = callback;
  encoder->user_data = user_data;

  const tav::encoder::EncoderEnv env = tav::encoder::ReadEncoderEnv();
  MakePool(encoder, env.pool_max);

  if (CompressionSession::Create(width, height, &tav::encoder::OutputCallback, encoder, &encoder->session) !=
      VideoStatus::kOk) {
    delete encoder;
    return nullptr;
  }
  SetSessionProperties(*encoder->session, env, fps, bitrate_bps);
  encoder->session->SetEncoderRequest({env.encoder, env.vaapi_device});
  // The encoder itself is opened here; a session that cannot open it could
  // never code a frame, so it counts as not made.
  const VideoStatus prepared = encoder->session->PrepareToEncodeFrames();
  // Which encoder codes and why, with the error of any passed over: once,
  // as the stream's video starts.
  const std::string note = encoder->session->EncoderSelectionNote();
  if (!note.empty()) std::fprintf(stderr, "[Server] vt_encoder: %s\n", note.c_str());
  if (prepared != VideoStatus::kOk) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

extern "C" void* vt_encoder_dequeue(VtEncoder* encoder) {
  if (encoder == nullptr || encoder->pool == nullptr) return nullptr;
  qv::video::PixelBufferRef buffer;
  if (encoder->pool->CreatePixelBuffer(encoder->aux_attributes, &buffer) != VideoStatus::kOk) return nullptr;
  return buffer.Detach();
}

extern "C" int32_t vt_encoder_encode_pb(VtEncoder* encoder, void* pixel_buffer, uint64_t pts_ns,
                                        int32_t force_keyframe, uint64_t source_token) {
  if (encoder == nullptr || pixel_buffer == nullptr || encoder->session == nullptr) return -1;
  pax_log_sharpness(pixel_buffer);
  // The caller's reference ends here whatever the outcome; the session
  // holds its own while the frame is pending.
  qv::video::PixelBufferRef buffer = qv::video::PixelBufferRef::Adopt(static_cast<PixelBuffer*>(pixel_buffer));
  qv::video::EncodeFrameOptions options;
  options.force_key_frame = force_keyframe != 0;
  const qv::video::MediaTime pts{static_cast<std::int64_t>(pts_ns), kNanosecondTimescale};
  // Counted before the submission: the output thread may finish the frame
  // before EncodeFrame returns.
  encoder->in_flight.add();
  const VideoStatus status =
      encoder->session->EncodeFrame(buffer.get(), pts, qv::video::MediaTime::Invalid(), options, source_token);
  if (status != VideoStatus::kOk) {
    encoder->in_flight.done();  // a refused frame gets no callback
    return -4;
  }
  return 0;
}

extern "C" uint32_t vt_encoder_in_flight(const VtEncoder* encoder) {
  return encoder == nullptr ? 0 : encoder->in_flight.current();
}

extern "C" int32_t vt_encoder_wait_in_flight(VtEncoder* encoder, uint32_t max_in_flight, uint32_t timeout_ms) {
  if (encoder == nullptr) return 0;
  return encoder->in_flight.wait_at_most(max_in_flight, std::chrono::milliseconds(timeout_ms)) ? 1 : 0;
}

extern "C" void vt_encoder_finish(VtEncoder* encoder) {
  if (encoder == nullptr || encoder->session == nullptr) return;
  encoder->session->CompleteFrames();
}

extern "C" void vt_encoder_destroy(VtEncoder* encoder) {
  if (encoder == nullptr) return;
  if (encoder->session) encoder->session->Invalidate();
  encoder->session.reset();
  encoder->pool.reset();
  delete encoder;
}

extern "C" void vt_pixelbuffer_release(void* pixel_buffer) {
  if (pixel_buffer != nullptr) static_cast<PixelBuffer*>(pixel_buffer)->Release();
}

extern "C" size_t vt_encoder_name(const VtEncoder* encoder, char* buffer, size_t capacity) {
  if (encoder == nullptr || encoder->session == nullptr) return WriteText("", buffer, capacity);
  return WriteText(encoder->session->EncoderInUse(), buffer, capacity);
}

extern "C" size_t vt_encoder_x265_settings(const VtEncoder* encoder, char* buffer, size_t capacity) {
  if (encoder == nullptr || encoder->session == nullptr) return WriteText("", buffer, capacity);
  return WriteText(qv::video::X265CommandLine(encoder->session->X265Settings()), buffer, capacity);
}
