// Owner of one VtEncoder and of the sink its access units go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "vt_encoder.h"

namespace tav {

class Encoder {
 public:
  // Receives each finished access unit: (bytes, length, keyframe, pts in ns,
  // source token), on the encoder's output thread. bytes are valid only
  // during the call.
  using Sink = std::function<void(const std::uint8_t* bytes, std::size_t length, bool keyframe,
                                  std::uint64_t pts_ns, std::uint64_t source_token)>;

  // Null when the encoder cannot be made; the sink is then destroyed before
  // this returns.
  static std::unique_ptr<Encoder> create(std::int32_t width, std::int32_t height, std::int32_t fps,
                                         std::int32_t bitrate, Sink sink);
  // Destroys the VtEncoder first, then the sink.
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void* dequeue();
  // 0 submitted, otherwise the code of vt_encoder_encode_pb.
  std::int32_t encode_pb(void* pixel_buffer, std::uint64_t pts_ns, bool force_keyframe, std::uint64_t source_token);
  void finish();
  void release_pb(void* pixel_buffer);
  // True once at most max_in_flight frames (submitted, not yet delivered to
  // the sink) are in flight, false after timeout_ms.
  bool wait_in_flight(std::uint32_t max_in_flight, std::uint32_t timeout_ms);

  VtEncoder* raw() const { return encoder_; }

 private:
  explicit Encoder(std::unique_ptr<Sink> sink);
  static void trampoline(void* user_data, const std::uint8_t* bytes, std::size_t length, int keyframe,
                         std::uint64_t pts_ns, std::uint64_t source_token);

  std::unique_ptr<Sink> sink_;
  VtEncoder* encoder_ = nullptr;
};

}  // namespace tav
