/*
 * Runs an HEVC compression session on one worker thread. Impl keeps all shared state under one
 * mutex. Property setters work only until Prepare opens an encoder; after that they answer
 * kPropertyReadOnly. Encode queues a retained picture; the worker encodes the queue in order and
 * calls the output callback once per frame, with a status. undelivered_ counts frames from
 * queueing until their callback has returned, and it drives back-pressure and CompleteFrames.
 * Invalidate stops the worker: frames still queued are delivered as kInvalidSession, then the
 * encoder is flushed.
 */
#include "qv/video/compression_session.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "qv/video/pixel_buffer_ref.h"
#include "encoder_selection.h"

namespace qv::video {

class CompressionSession::Impl : public std::enable_shared_from_this<CompressionSession::Impl> {
 public:
  // Only the constructor sets width and height, and Encode refuses pictures of any other size.
  Impl(int width, int height, CompressionOutputCallback callback, void* refcon)
      : callback_(callback), refcon_(refcon) {
    properties_.width = width;
    properties_.height = height;
  }

  // Runs `change` on the properties unless the session is past configuring.
  template <typename Change>
  VideoStatus SetProperty(Change&& change) {
    std::lock_guard lock(mutex_);
    if (invalid_) return VideoStatus::kInvalidSession;
    // Once the encoder is open, its settings are fixed.
    if (prepared_) return VideoStatus::kPropertyReadOnly;
    change(properties_);
    return VideoStatus::kOk;
  }

  VideoStatus Prepare() {
    std::lock_guard lock(mutex_);
    if (invalid_) return VideoStatus::kInvalidSession;
    if (prepared_) return VideoStatus::kOk;
    EncoderSelection selection = OpenHevcEncoder(request_, properties_);
    // The note is kept on failure as well, so the caller can read why no encoder opened.
    selection_note_ = std::move(selection.note);
    // prepared_ stays false on failure, so the next EncodeFrame tries Prepare again.
    if (selection.encoder == nullptr) return selection.status;
    encoder_ = std::move(selection.encoder);
    encoder_name_ = encoder_->Name();
    // The thread owns a shared pointer to the state, so Impl lives until Run returns, even after
    // the session object is gone.
    worker_ = std::thread([self = shared_from_this()] { self->Run(); });
    // Encode and Complete compare against this id to notice a call made from inside the output
    // callback.
    worker_id_ = worker_.get_id();
    prepared_ = true;
    return VideoStatus::kOk;
  }

  bool Prepared() const {
    std::lock_guard lock(mutex_);
    return prepared_;
  }

  VideoStatus Encode(PixelBuffer* image, MediaTime pts, const EncodeFrameOptions& options, std::uint64_t token) {
    if (image->Width() != properties_.width || image->Height() != properties_.height ||
        image->PixelFormat() != kPixelFormat420YpCbCr10BiPlanarVideoRange) {
      return VideoStatus::kFrameRefused;
    }
    std::unique_lock lock(mutex_);
    if (invalid_) return VideoStatus::kInvalidSession;
    // The queue's own reference keeps the picture alive after the caller releases theirs; the
    // worker drops it once the frame is encoded.
    queue_.push_back({PixelBufferRef::Retain(image), pts, options.force_key_frame, token});
    ++undelivered_;
    work_cv_.notify_one();
    // Back-pressure: with limit 1, a second Encode waits until the first frame's callback has
    // returned. The wait is skipped on the worker, which would otherwise wait for itself;
    // stopping_ releases waiters on Invalidate.
    if (properties_.max_frame_delay_count && std::this_thread::get_id() != worker_id_) {
      const int limit = *properties_.max_frame_delay_count;
      done_cv_.wait(lock, [&] { return undelivered_ <= limit || stopping_; });
    }
    return VideoStatus::kOk;
  }

  VideoStatus Complete() {
    std::unique_lock lock(mutex_);
    if (invalid_) return VideoStatus::kInvalidSession;
    // Waiting here would deadlock, because only this same thread lowers undelivered_.
    if (std::this_thread::get_id() == worker_id_) return VideoStatus::kInvalidArgument;
    done_cv_.wait(lock, [&] { return undelivered_ == 0 || stopping_; });
    return VideoStatus::kOk;
  }

  void Invalidate() {
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      // Moving the thread out under the lock makes a second call return early and lets only one
      // caller join.
      if (invalid_) return;
      invalid_ = true;
      stopping_ = true;
      worker = std::move(worker_);
    }
    work_cv_.notify_all();
    done_cv_.notify_all();
    if (!worker.joinable()) return;
    // From the output thread itself the thread cannot be joined; it drains
    // and ends on its own, holding this state alive until then.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      // Join returns after Run has delivered the remaining frames and flushed the encoder.
      worker.join();
    }
  }

  bool Invalid() const {
    std::lock_guard lock(mutex_);
    return invalid_;
  }

  CompressionProperties Properties() const {
    std::lock_guard lock(mutex_);
    return properties_;
  }

  VideoStatus SetRequest(const EncoderRequest& request) {
    std::lock_guard lock(mutex_);
    if (invalid_) return VideoStatus::kInvalidSession;
    if (prepared_) return VideoStatus::kPropertyReadOnly;
    request_ = request;
    return VideoStatus::kOk;
  }

  std::string EncoderName() const {
    std::lock_guard lock(mutex_);
    return encoder_name_;
  }

  std::string SelectionNote() const {
    std::lock_guard lock(mutex_);
    return selection_note_;
  }

 private:
  struct PendingFrame {
    PixelBufferRef picture;
    MediaTime pts;
    bool force_key_frame = false;
    std::uint64_t token = 0;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Reached with an empty queue only when stopping_ is set.
      if (queue_.empty()) {
        lock.unlock();
        encoder_->Flush();  // the session ends: nothing is held back
        return;
      }
      PendingFrame frame = std::move(queue_.front());
      queue_.pop_front();
      // Frames still queued when stopping are not encoded but still get a callback with
      // kInvalidSession, so every token is answered.
      const bool discard = stopping_;
      // The lock is not held while encoding or in the callback, so other threads can queue frames
      // and the callback can call into the session.
      lock.unlock();
      const VideoStatus status = discard ? VideoStatus::kInvalidSession : EncodeOne(frame);
      // The picture is released before the callback, so its buffer can go back to its pool first.
      frame.picture.Reset();
      // sample_ is overwritten by the next frame, so its contents hold only while this callback
      // runs.
      callback_(refcon_, frame.token, status, Succeeded(status) ? &sample_ : nullptr);
      lock.lock();
      // Lowered only after the callback returns, so CompleteFrames also waits for the last
      // callback to finish.
      --undelivered_;
      done_cv_.notify_all();
    }
  }

  VideoStatus EncodeOne(const PendingFrame& frame) {
    try {
      return encoder_->Encode(*frame.picture, frame.pts, frame.force_key_frame, &sample_);
    } catch (const std::bad_alloc&) {
      return VideoStatus::kAllocationFailed;
    }
  }

  const CompressionOutputCallback callback_;
  void* const refcon_;

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  CompressionProperties properties_;
  EncoderRequest request_;
  std::string encoder_name_;
  std::string selection_note_;
  bool prepared_ = false;
  bool invalid_ = false;
  bool stopping_ = false;
  std::deque<PendingFrame> queue_;
  // Frames queued or in the worker and not yet past their callback.
  int undelivered_ = 0;
  std::thread worker_;
  std::thread::id worker_id_;

  // Output thread only (set before it starts).
  std::unique_ptr<HevcEncoder> encoder_;
  SampleBuffer sample_;
};

VideoStatus CompressionSession::Create(int width, int height, CompressionOutputCallback callback,
                                       void* output_refcon, std::unique_ptr<CompressionSession>* out) {
  // Every failure below leaves *out empty, because it is reset first.
  if (out == nullptr) return VideoStatus::kInvalidArgument;
  out->reset();
  // Even sides give whole chroma planes at half size; the area is multiplied in 64 bits.
  if (callback == nullptr || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 ||
      width > kMaxSide || height > kMaxSide || std::int64_t(width) * height > kMaxLumaSamples) {
    return VideoStatus::kInvalidArgument;
  }
  out->reset(new CompressionSession(std::make_shared<Impl>(width, height, callback, output_refcon)));
  return VideoStatus::kOk;
}

CompressionSession::CompressionSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Pending frames are still delivered, with kInvalidSession, before destruction completes.
CompressionSession::~CompressionSession() { impl_->Invalidate(); }

VideoStatus CompressionSession::SetRealTime(bool real_time) {
  return impl_->SetProperty([&](CompressionProperties& p) { p.real_time = real_time; });
}

VideoStatus CompressionSession::SetAllowFrameReordering(bool allow) {
  return impl_->SetProperty([&](CompressionProperties& p) { p.allow_frame_reordering = allow; });
}

VideoStatus CompressionSession::SetProfileLevel(HevcProfile profile) {
  return impl_->SetProperty([&](CompressionProperties& p) { p.profile = profile; });
}

VideoStatus CompressionSession::SetMaxFrameDelayCount(int frames) {
  // -1 removes the limit. 0 makes each Encode wait until its frame has been delivered.
  if (frames < -1) return VideoStatus::kInvalidArgument;
  return impl_->SetProperty([&](CompressionProperties& p) {
    if (frames == -1) {
      p.max_frame_delay_count.reset();
    } else {
      p.max_frame_delay_count = frames;
    }
  });
}

VideoStatus CompressionSession::SetMaxKeyFrameInterval(int frames) {
  if (frames < 0) return VideoStatus::kInvalidArgument;
  return impl_->SetProperty([&](CompressionProperties& p) { p.max_key_frame_interval = frames; });
}

VideoStatus CompressionSession::SetIntraRefresh(bool on) {
  return impl_->SetProperty([&](CompressionProperties& p) { p.intra_refresh = on; });
}

VideoStatus CompressionSession::SetAverageBitRate(std::int64_t bits_per_second) {
  // Upper bound: x265 takes the rate in kbit/s as an int.
  if (bits_per_second <= 0 || bits_per_second > std::int64_t(1) << 40) return VideoStatus::kInvalidArgument;
  return impl_->SetProperty([&](CompressionProperties& p) { p.average_bit_rate = bits_per_second; });
}

VideoStatus CompressionSession::SetExpectedFrameRate(double frames_per_second) {
  if (!std::isfinite(frames_per_second) || frames_per_second <= 0 || frames_per_second > 1000) {
    return VideoStatus::kInvalidArgument;
  }
  return impl_->SetProperty([&](CompressionProperties& p) { p.expected_frame_rate = frames_per_second; });
}

VideoStatus CompressionSession::SetDataRateLimits(std::int64_t bytes, double seconds) {
  if (bytes <= 0 || bytes > std::int64_t(1) << 40 || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > 3600) {
    return VideoStatus::kInvalidArgument;
  }
  return impl_->SetProperty([&](CompressionProperties& p) { p.data_rate_limit = DataRateLimit{bytes, seconds}; });
}

VideoStatus CompressionSession::PrepareToEncodeFrames() { return impl_->Prepare(); }

// The duration is not used.
VideoStatus CompressionSession::EncodeFrame(PixelBuffer* image, MediaTime pts, MediaTime /*duration*/,
                                            const EncodeFrameOptions& options, std::uint64_t source_token) {
  if (image == nullptr || !pts.IsValid()) return VideoStatus::kInvalidArgument;
  if (impl_->Invalid()) return VideoStatus::kInvalidSession;
  // Prepare is lazy: the first frame opens the encoder. A concurrent Prepare that finds the
  // session already prepared just returns kOk.
  if (!impl_->Prepared()) {
    const VideoStatus status = impl_->Prepare();
    if (!Succeeded(status)) return status;
  }
  return impl_->Encode(image, pts, options, source_token);
}

VideoStatus CompressionSession::CompleteFrames() { return impl_->Complete(); }

void CompressionSession::Invalidate() { impl_->Invalidate(); }

CompressionProperties CompressionSession::Properties() const { return impl_->Properties(); }

// Maps the current properties to x265 settings whichever encoder was chosen.
X265Configuration CompressionSession::X265Settings() const { return MapToX265(impl_->Properties()); }

VideoStatus CompressionSession::SetEncoderRequest(const EncoderRequest& request) {
  return impl_->SetRequest(request);
}

std::string CompressionSession::EncoderInUse() const { return impl_->EncoderName(); }

std::string CompressionSession::EncoderSelectionNote() const { return impl_->SelectionNote(); }

}  // namespace qv::video
