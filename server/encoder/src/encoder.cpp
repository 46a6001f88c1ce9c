/*
 * Wraps the C encoder handle for C++ callers. create places the sink on the heap and passes its
 * pointer to vt_encoder_create as user data, so the handle's output thread reaches the sink
 * through trampoline. The Encoder owns both the handle and the sink; each other method forwards to
 * the matching vt_ call on the handle.
 */
#include "tav/encoder.h"

#include <cstdio>
#include <exception>

namespace tav {

std::unique_ptr<Encoder> Encoder::create(std::int32_t width, std::int32_t height, std::int32_t fps,
                                         std::int32_t bitrate, Sink sink) {
  // The sink needs a fixed address before the handle exists, because that address is the
  // callback's user data.
  std::unique_ptr<Encoder> encoder(new Encoder(std::make_unique<Sink>(std::move(sink))));
  encoder->encoder_ = vt_encoder_create(width, height, fps, bitrate, &Encoder::trampoline, encoder->sink_.get());
  if (encoder->encoder_ == nullptr) return nullptr;  // takes the sink down with it
  return encoder;
}

Encoder::Encoder(std::unique_ptr<Sink> sink) : sink_(std::move(sink)) {}

Encoder::~Encoder() {
  // The handle is torn down before the sink is released, so the sink still exists while the
  // session is invalidated.
  vt_encoder_destroy(encoder_);
  encoder_ = nullptr;
  sink_.reset();
}

void* Encoder::dequeue() { return vt_encoder_dequeue(encoder_); }

std::int32_t Encoder::encode_pb(void* pixel_buffer, std::uint64_t pts_ns, bool force_keyframe,
                                std::uint64_t source_token) {
  return vt_encoder_encode_pb(encoder_, pixel_buffer, pts_ns, force_keyframe ? 1 : 0, source_token);
}

void Encoder::finish() { vt_encoder_finish(encoder_); }

void Encoder::release_pb(void* pixel_buffer) { vt_pixelbuffer_release(pixel_buffer); }

bool Encoder::wait_in_flight(std::uint32_t max_in_flight, std::uint32_t timeout_ms) {
  return vt_encoder_wait_in_flight(encoder_, max_in_flight, timeout_ms) == 1;
}

void Encoder::trampoline(void* user_data, const std::uint8_t* bytes, std::size_t length, int keyframe,
                         std::uint64_t pts_ns, std::uint64_t source_token) {
  auto* sink = static_cast<Sink*>(user_data);
  // An empty sink is skipped rather than called.
  if (sink == nullptr || !*sink) return;
  // The encoder's thread is C territory: nothing may unwind through it.
  try {
    (*sink)(bytes, length, keyframe != 0, pts_ns, source_token);
  } catch (const std::exception& error) {
    // The failure is only logged; the frame's unit is lost but the encoder keeps running.
    std::fprintf(stderr, "[Server] encoder sink failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "[Server] encoder sink failed\n");
  }
}

}  // namespace tav
