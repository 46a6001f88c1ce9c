// headset-sim's HEVC decoder: libavcodec with slice threads, so the rows of
// one picture (the encoder writes wavefront entry points) are decoded in
// parallel and every picture comes out of the call that fed its unit, as on
// a headset. Frame threading is never used: it holds pictures back.
// Pixels are copied out only when asked for; otherwise a picture reports
// its size and flags, like a frame handed straight to the display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc_decoder.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace headset_sim {

using qv::video::testing::DecodedPicture;

class HevcStreamDecoder {
 public:
  // threads: slice threads (1: decode on the calling thread only). Throws when libavcodec has no HEVC decoder.
  explicit HevcStreamDecoder(int threads);
  ~HevcStreamDecoder();
  HevcStreamDecoder(const HevcStreamDecoder&) = delete;
  HevcStreamDecoder& operator=(const HevcStreamDecoder&) = delete;

  // False when a unit is refused or a picture is not 10-bit 4:2:0.
  bool Decode(const std::uint8_t* data, std::size_t size, bool with_pixels, std::vector<DecodedPicture>* out);
  bool Flush(bool with_pixels, std::vector<DecodedPicture>* out);
  int Profile() const;
  int Threads() const;

 private:
  bool Drain(bool with_pixels, std::vector<DecodedPicture>* out);
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace headset_sim
