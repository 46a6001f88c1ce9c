// Test helper: decodes Annex-B HEVC access units with libavcodec and hands
// back the pictures as 10-bit codes.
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
  HevcDecoder();
  ~HevcDecoder();
  HevcDecoder(const HevcDecoder&) = delete;
  HevcDecoder& operator=(const HevcDecoder&) = delete;

  // False when a unit is refused or a picture is not 10-bit 4:2:0.
  bool Decode(const std::uint8_t* data, std::size_t size, std::vector<DecodedPicture>* out);
  bool Flush(std::vector<DecodedPicture>* out);
  // The profile of the stream (FF_PROFILE_HEVC_*), known after a picture.
  int Profile() const;

 private:
  bool Drain(std::vector<DecodedPicture>* out);
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace qv::video::testing
