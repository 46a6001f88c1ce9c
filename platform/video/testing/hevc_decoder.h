// Decodes Annex-B HEVC access units with libavcodec and hands back the
// pictures as 10-bit codes (tests and headset-sim). Extra threads are slice
// threads: the encoder writes wavefront entry points, so the rows of one
// picture decode in parallel and every picture still comes out of the call
// that fed its unit. Frame threading is never used: it holds pictures back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace qv::video::testing {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  bool key_frame = false;
  // libavcodec's AVColorPrimaries, AVColorSpace and AVColorRange values.
  int color_primaries = 0;
  int color_matrix = 0;
  int color_range = 0;
  std::vector<std::uint16_t> y;   // width x height codes
  std::vector<std::uint16_t> cb;  // (width/2) x (height/2) codes
  std::vector<std::uint16_t> cr;
};

class HevcDecoder {
 public:
  // threads: slice threads (1: the calling thread only). Throws when
  // libavcodec has no HEVC decoder or it cannot be opened.
  explicit HevcDecoder(int threads = 1);
  ~HevcDecoder();
  HevcDecoder(const HevcDecoder&) = delete;
  HevcDecoder& operator=(const HevcDecoder&) = delete;

  // False when a unit is refused or a picture is not 10-bit 4:2:0. Without
  // pixels a picture reports its size and flags only.
  bool Decode(const std::uint8_t* data, std::size_t size, std::vector<DecodedPicture>* out,
              bool with_pixels = true);
  bool Flush(std::vector<DecodedPicture>* out, bool with_pixels = true);
  // The profile of the stream (FF_PROFILE_HEVC_*), known after a picture.
  int Profile() const;
  int Threads() const;

 private:
  bool Drain(std::vector<DecodedPicture>* out, bool with_pixels);
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace qv::video::testing
