/*
 * Decodes a PNG file with libavcodec into a packed RGB picture, then reads a 32-bit code from the
 * top band of one eye of that picture. ReadPng comes first, and ReadFrameCode samples its result
 * through RgbPicture::Luma. The three deleters free the libavcodec context, frame and packet on
 * every return path, including the early nullopt ones.
 */
#include "png_frame_code.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <memory>

#include "process_runner.h"

namespace qv_e2e {
namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

// The caller must pass x and y inside the picture.
uint8_t RgbPicture::Luma(int x, int y) const {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  // The weights add up to 10000, so white (255, 255, 255) gives exactly 255. Integer division
  // truncates toward zero.
  return static_cast<uint8_t>((p[0] * 2126 + p[1] * 7152 + p[2] * 722) / 10000);
}

std::optional<RgbPicture> ReadPng(const std::string& path) {
  std::string bytes = ReadFile(path);
  if (bytes.empty()) return std::nullopt;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;
  // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end of the input, so zero
  // bytes are appended. The packet size on the next lines leaves them out.
  bytes.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
  packet->data = reinterpret_cast<uint8_t*>(bytes.data());
  packet->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  // One packet goes in and one picture is taken out; any failure in either step gives nullopt.
  if (avcodec_send_packet(context.get(), packet.get()) < 0) return std::nullopt;
  if (avcodec_receive_frame(context.get(), frame.get()) < 0) return std::nullopt;
  // Only RGB24 is accepted, so a PNG decoded to any other pixel format (alpha, grey, 16-bit) gives
  // nullopt.
  if (frame->format != AV_PIX_FMT_RGB24) return std::nullopt;
  RgbPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  // The copy goes row by row because linesize may be larger than width * 3. The result has no row
  // padding.
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    std::copy(row, row + picture.width * 3, picture.rgb.begin() + static_cast<ptrdiff_t>(y) * picture.width * 3);
  }
  return picture;
}

std::optional<uint32_t> ReadFrameCode(const RgbPicture& picture, int eye_x0, int eye_width) {
  constexpr int kBits = 32;
  constexpr int kBandRows = 32;
  if (picture.height < kBandRows || eye_width < kBits) return std::nullopt;
  uint32_t code = 0;
  for (int i = 0; i < kBits; ++i) {
    // Samples the centre of block i. For eye_width 384 each block is 12 pixels wide, so block 0 is
    // read at eye_x0 + 6 and block 1 at eye_x0 + 18, on row 16, the middle of the 32-row band.
    const int x = eye_x0 + (2 * i + 1) * eye_width / (2 * kBits);
    const uint8_t luma = picture.Luma(x, kBandRows / 2);
    // Luma between 96 and 160 is treated as unreadable rather than guessed. Shifting left before
    // adding the bit puts the first block in the most significant bit.
    if (luma > 160) {
      code = (code << 1) | 1u;
    } else if (luma < 96) {
      code <<= 1;
    } else {
      return std::nullopt;
    }
  }
  return code;
}

}  // namespace qv_e2e
