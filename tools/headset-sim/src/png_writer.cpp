/*
 * Converts a decoded 10-bit 4:2:0 picture into interleaved 8-bit RGB with the BT.709 video-range
 * matrix, then encodes it as one PNG image with libavcodec and writes it to a file. The deleters
 * free the codec context, frame and packet on every early return of write_png. Failures come back
 * as false, with a message naming the path.
 */
#include "png_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

namespace headset_sim {
namespace {

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

std::vector<uint8_t> picture_to_rgb(const qv::video::testing::DecodedPicture& p) {
  // BT.709 video range, 10-bit: Y 64..940, Cb/Cr 64..960 around 512.
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  std::vector<uint8_t> rgb(size_t(p.width) * p.height * 3);
  const int cw = p.width / 2;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Each chroma sample covers a 2x2 block of luma. The min() calls keep odd sizes in range:
      // with width 5, cw is 2 and x = 4 maps to chroma column 1.
      const size_t c = size_t(std::min(y / 2, p.height / 2 - 1)) * cw + std::min(x / 2, cw - 1);
      // Normalises codes to 0..1 for luma and about -0.5..0.5 for chroma: luma 64 gives 0 and 940
      // gives 1; chroma 512 gives 0 and 960 gives 0.5.
      const double luma = (p.y[size_t(y) * p.width + x] - 64.0) / 876.0;
      const double pb = (p.cb[c] - 512.0) / 896.0;
      const double pr = (p.cr[c] - 512.0) / 896.0;
      // These lines invert Y = kr R + kg G + kb B with Pr = (R - Y) / (2(1 - kr)) and Pb = (B - Y)
      // / (2(1 - kb)). A grey pixel (Cb = Cr = 512) gives r = g = b = luma.
      const double r = luma + 2.0 * (1.0 - kr) * pr;
      const double b = luma + 2.0 * (1.0 - kb) * pb;
      const double g = (luma - kr * r - kb * b) / kg;
      uint8_t* out = &rgb[(size_t(y) * p.width + x) * 3];
      out[0] = to_byte(r);
      out[1] = to_byte(g);
      out[2] = to_byte(b);
    }
  }
  return rgb;
}

bool write_png(const std::string& path, const qv::video::testing::DecodedPicture& picture, std::string* error) {
  const auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + " (" + path + ")";
    return false;
  };
  if (picture.width < 2 || picture.height < 2) return fail("picture too small");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) return fail("no PNG encoder in libavcodec");
  std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!context || !frame || !packet) return fail("out of memory");
  context->width = picture.width;
  context->height = picture.height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  // An encoder needs a time base before it opens; 1/1 is used since only one picture is encoded.
  context->time_base = AVRational{1, 1};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return fail("cannot open the PNG encoder");
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = picture.width;
  frame->height = picture.height;
  // The buffer's linesize may exceed width * 3 because of padding, which is why the rows are
  // copied one at a time below.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return fail("out of memory");
  const std::vector<uint8_t> rgb = picture_to_rgb(picture);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&rgb[size_t(y) * picture.width * 3], size_t(picture.width) * 3, frame->data[0] + y * frame->linesize[0]);
  // One frame is sent and one packet received with no flush; if no packet comes out, this reports
  // an encoding failure.
  if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0)
    return fail("PNG encoding failed");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(packet->data), packet->size);
  // The stream state checked after the write also covers a file that failed to open.
  if (!file) return fail("cannot write");
  return true;
}

}  // namespace headset_sim
