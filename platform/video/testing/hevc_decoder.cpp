/*
 * Wraps one libavcodec HEVC decoding context with a packet and a frame that are reused on every
 * call. Decode copies each unit into the packet and sends it, and Flush sends the end-of-stream
 * signal. Both then drain every picture that is ready into the caller's vector as DecodedPicture,
 * with or without the 10-bit sample planes.
 */
#include "hevc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <stdexcept>

namespace qv::video::testing {

HevcDecoder::HevcDecoder(int threads) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (codec == nullptr) throw std::runtime_error("no HEVC decoder in libavcodec");
  context_ = avcodec_alloc_context3(codec);
  if (context_ == nullptr) throw std::runtime_error("cannot allocate the HEVC decoder");
  // Values below 1 are raised to 1, so threads 0 still decodes on the calling thread alone.
  context_->thread_count = threads < 1 ? 1 : threads;
  context_->thread_type = FF_THREAD_SLICE;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  // Each free call accepts a pointer that was never allocated, so a single cleanup path covers
  // every failure.
  if (packet_ == nullptr || frame_ == nullptr || avcodec_open2(context_, codec, nullptr) < 0) {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    throw std::runtime_error("cannot open the HEVC decoder");
  }
}

HevcDecoder::~HevcDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

bool HevcDecoder::Decode(const std::uint8_t* data, std::size_t size, std::vector<DecodedPicture>* out,
                         bool with_pixels) {
  if (av_new_packet(packet_, int(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  const int sent = avcodec_send_packet(context_, packet_);
  // The packet is unreferenced whether or not the send succeeded, so the next call starts from an
  // empty packet.
  av_packet_unref(packet_);
  if (sent < 0) return false;
  return Drain(out, with_pixels);
}

bool HevcDecoder::Flush(std::vector<DecodedPicture>* out, bool with_pixels) {
  if (avcodec_send_packet(context_, nullptr) < 0) return false;
  return Drain(out, with_pixels);
}

int HevcDecoder::Profile() const { return context_->profile; }

int HevcDecoder::Threads() const { return context_->thread_count; }

bool HevcDecoder::Drain(std::vector<DecodedPicture>* out, bool with_pixels) {
  for (;;) {
    const int received = avcodec_receive_frame(context_, frame_);
    // EAGAIN means the decoder wants more input, and EOF means a flush has finished; both end the
    // drain without error.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    // The frame is released before failing so that it does not carry over into the next drain.
    if (frame_->format != AV_PIX_FMT_YUV420P10LE) {
      av_frame_unref(frame_);
      return false;
    }
    DecodedPicture picture;
    picture.width = frame_->width;
    picture.height = frame_->height;
    picture.bit_depth = 10;
    picture.key_frame = frame_->key_frame != 0;
    picture.color_primaries = frame_->color_primaries;
    picture.color_matrix = frame_->colorspace;
    picture.color_range = frame_->color_range;
    if (with_pixels) {
      auto copy_plane = [&](int plane, int w, int h, std::vector<std::uint16_t>* dst) {
        dst->resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y) {
          // linesize can exceed the row, so rows are copied one at a time at 2 bytes per sample;
          // width 1920 copies 3840 bytes per row.
          std::memcpy(dst->data() + std::size_t(y) * w,
                      frame_->data[plane] + std::size_t(y) * frame_->linesize[plane], std::size_t(w) * 2);
        }
      };
      copy_plane(0, picture.width, picture.height, &picture.y);
      copy_plane(1, picture.width / 2, picture.height / 2, &picture.cb);
      copy_plane(2, picture.width / 2, picture.height / 2, &picture.cr);
    }
    out->push_back(std::move(picture));
    av_frame_unref(frame_);
  }
}

}  // namespace qv::video::testing
