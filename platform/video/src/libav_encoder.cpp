/*
 * Runs libavcodec's HEVC encoders behind HevcEncoder. Open finds the flavour's codec and applies
 * the shared settings. It then lets the flavour finish the context and opens it while a
 * LibavLogCapture collects libavcodec's error lines for the failure text. The open encoder's
 * extradata supplies the format description's parameter sets. Each EncodePicture sends the
 * flavour's frame and requires exactly that picture's packet back, and Flush fails if draining
 * yields any packet.
 */
#include "libav_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <mutex>

#include <fmt/format.h>

#include "annexb_sample.h"
#include "qv/video/x265_configuration.h"

namespace qv::video {
namespace {

// libavcodec, and the libraries it brings, stay for the life of the process
// even when the runtime that linked them is unloaded: some of them allocate
// as they load and keep the pointers in their own data, which would read as
// leaks once that data were unmapped.
[[maybe_unused]] const bool libav_pinned = [] {
  Dl_info info{};
  // dladdr names the shared object holding avcodec_version; RTLD_NOLOAD only takes a reference to
  // that already loaded object, and RTLD_NODELETE keeps it mapped after any dlclose.
  if (dladdr(reinterpret_cast<void*>(&avcodec_version), &info) == 0 || info.dli_fname == nullptr) return false;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}();

// Where this thread's libavcodec log lines go while a capture is on.
thread_local std::string* captured_errors = nullptr;

void LogLine(void* object, int level, const char* format, va_list arguments) {
  // Outside a capture, lines go to libavcodec's default logger unchanged.
  if (captured_errors == nullptr) {
    av_log_default_callback(object, level, format, arguments);
    return;
  }
  // Higher levels are less severe, so only errors and worse are kept.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int print_prefix = 0;
  av_log_format_line2(object, level, format, arguments, line, sizeof(line), &print_prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) return;
  // Collected lines are joined with "; ".
  if (!captured_errors->empty()) *captured_errors += "; ";
  *captured_errors += text;
}

// Releases the packet's data whichever way the call ends.
class PacketUse {
 public:
  explicit PacketUse(AVPacket* packet) : packet_(packet) {}
  ~PacketUse() { av_packet_unref(packet_); }
  PacketUse(const PacketUse&) = delete;
  PacketUse& operator=(const PacketUse&) = delete;

 private:
  AVPacket* packet_;
};

// The session's settings that every libavcodec encoder takes the same way.
void ApplySharedSettings(AVCodecContext* c, const CompressionProperties& p) {
  c->width = p.width;
  c->height = p.height;
  // av_d2q turns the rate into a fraction with terms up to 1,000,000, e.g. 30 becomes 30/1 and the
  // time base 1/30.
  c->framerate = av_d2q(p.expected_frame_rate.value_or(kDefaultExpectedFrameRate), 1'000'000);
  c->time_base = av_inv_q(c->framerate);
  // Parameter sets come with the open encoder, as x265's headers do.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (p.profile == HevcProfile::kMain10) c->profile = FF_PROFILE_HEVC_MAIN_10;
  if (!p.allow_frame_reordering) c->max_b_frames = 0;
  // A zero or negative interval becomes INT_MAX, so the GOP length is effectively unbounded.
  if (p.max_key_frame_interval) c->gop_size = *p.max_key_frame_interval > 0 ? *p.max_key_frame_interval : INT_MAX;
  if (p.average_bit_rate) c->bit_rate = *p.average_bit_rate;
  if (p.data_rate_limit) {
    // E.g. 1,000,000 bytes per 2 seconds gives 8,000,000 bits: a max rate of 4,000,000 bit/s and
    // an 8,000,000-bit buffer, the buffer capped at INT_MAX.
    const double bits = double(p.data_rate_limit->bytes) * 8.0;
    c->rc_max_rate = std::int64_t(bits / p.data_rate_limit->seconds);
    c->rc_buffer_size = int(std::min(bits, double(INT_MAX)));
  }
  // The pictures are BT.709, video range.
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
}

}  // namespace

// The previous target is saved so nested captures restore it on destruction; the callback is
// installed once per process and then serves every thread.
LibavLogCapture::LibavLogCapture() : previous_(captured_errors) {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(&LogLine); });
  captured_errors = &errors_;
}

LibavLogCapture::~LibavLogCapture() { captured_errors = previous_; }

std::string LibavErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// The frame borrows the picture's memory, so it is usable only while the picture is alive.
void WrapP010(const PixelBuffer& picture, AVFrame* frame) {
  frame->format = AV_PIX_FMT_P010LE;
  frame->width = picture.Width();
  frame->height = picture.Height();
  for (int plane = 0; plane < 2; ++plane) {
    frame->data[plane] = picture.PlaneBaseAddress(std::size_t(plane));
    frame->linesize[plane] = int(picture.BytesPerRow(std::size_t(plane)));
  }
}

LibavEncoder::LibavEncoder(std::unique_ptr<LibavFlavour> flavour, int width, int height)
    : flavour_(std::move(flavour)), width_(width), height_(height) {}

LibavEncoder::~LibavEncoder() {
  avcodec_free_context(&context_);
  av_packet_free(&packet_);
}

std::unique_ptr<LibavEncoder> LibavEncoder::Open(std::unique_ptr<LibavFlavour> flavour,
                                                 const CompressionProperties& properties, std::string* error) {
  // The capture spans Configure and avcodec_open2 so that their log lines can become the error
  // text.
  LibavLogCapture capture;
  const std::string codec_name = flavour->CodecName();
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name.c_str());
  if (codec == nullptr) {
    *error = codec_name + ": this libavcodec has no such encoder";
    return nullptr;
  }
  // Owned from here so that every early return frees the context and packet through the
  // destructor.
  std::unique_ptr<LibavEncoder> encoder(new LibavEncoder(std::move(flavour), properties.width, properties.height));
  encoder->context_ = avcodec_alloc_context3(codec);
  encoder->packet_ = av_packet_alloc();
  if (encoder->context_ == nullptr || encoder->packet_ == nullptr) {
    *error = codec_name + ": out of memory";
    return nullptr;
  }
  ApplySharedSettings(encoder->context_, properties);
  AVDictionary* options = nullptr;
  std::string reason;
  const bool configured = encoder->flavour_->Configure(encoder->context_, properties, &options, &reason);
  const int opened = configured ? avcodec_open2(encoder->context_, codec, &options) : 0;
  av_dict_free(&options);
  if (!configured || opened < 0) {
    // The flavour's own reason wins, then libavcodec's captured lines, then the text for the
    // return code.
    if (reason.empty()) reason = capture.Errors().empty() ? LibavErrorText(opened) : capture.Errors();
    *error = codec_name + ": " + reason;
    return nullptr;
  }
  const AVCodecContext* c = encoder->context_;
  // With AV_CODEC_FLAG_GLOBAL_HEADER the parameter sets arrive as Annex-B extradata; no extradata
  // gives an empty list.
  encoder->format_ = std::make_shared<FormatDescription>(
      properties.width, properties.height,
      c->extradata != nullptr ? ParameterSetsIn(AnnexBUnits(c->extradata, std::size_t(c->extradata_size)))
                              : std::vector<std::vector<std::uint8_t>>{});
  return encoder;
}

VideoStatus LibavEncoder::EncodePicture(const PixelBuffer& picture, MediaTime pts, bool key_frame,
                                        SampleBuffer* sample) {
  // Pictures of another size are refused before anything reaches the encoder.
  if (picture.Width() != width_ || picture.Height() != height_) return VideoStatus::kFrameRefused;
  AVFrame* frame = flavour_->Frame(picture);
  if (frame == nullptr) return VideoStatus::kEncoderMalfunction;
  frame->pts = pts.value;
  frame->pict_type = key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(context_, frame) < 0) return VideoStatus::kEncoderMalfunction;
  // The picture's own unit must come out now: anything else (held back,
  // another picture's) breaks the one-in-one-out contract.
  const int received = avcodec_receive_packet(context_, packet_);
  // Any failure, including a packet still held back, counts as a malfunction.
  if (received < 0) return VideoStatus::kEncoderMalfunction;
  const PacketUse use(packet_);
  // A packet with another pts belongs to a different picture.
  if (packet_->pts != pts.value) return VideoStatus::kEncoderMalfunction;
  if (!AnnexBToSample(packet_->data, std::size_t(packet_->size), pts, width_, height_, &format_, sample)) {
    return VideoStatus::kEncoderMalfunction;
  }
  return VideoStatus::kOk;
}

VideoStatus LibavEncoder::Flush() {
  // A null frame starts the drain; the loop ends at the first nonzero result, such as end of
  // stream.
  if (avcodec_send_frame(context_, nullptr) < 0) return VideoStatus::kEncoderMalfunction;
  bool held = false;
  while (avcodec_receive_packet(context_, packet_) == 0) {
    held = true;
    av_packet_unref(packet_);
  }
  return held ? VideoStatus::kEncoderMalfunction : VideoStatus::kOk;
}

}  // namespace qv::video
