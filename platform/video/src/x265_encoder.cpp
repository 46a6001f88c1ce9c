/*
 * Drives libx265 through its API table so that each picture comes back as its own coded frame in
 * one length-prefixed sample. Open loads the 10-bit API, applies the preset, tune, options and
 * profile, opens the encoder, and seeds the format description from the header parameter sets.
 * EncodePicture splits the interleaved chroma into planar Cb and Cr, encodes, replaces the format
 * description only when the parameter sets change, and copies the other units into the sample
 * without their prefixes. The object owns the parameters and the encoder, and its destructor frees
 * both.
 */
#include "x265_encoder.h"

#include <x265.h>

#include <cstring>

#include "hevc_nal_types.h"

namespace qv::video {
namespace {

constexpr std::uint32_t kLengthPrefix = 4;  // x265 writes a 4-byte length without Annex-B

// A NAL from x265 without its length prefix; empty when malformed.
bool NalBody(const x265_nal& nal, const std::uint8_t** body, std::size_t* size) {
  // A unit no longer than its prefix has no body: sizeBytes 4 is rejected, and sizeBytes 10 gives
  // a 6-byte body.
  if (nal.sizeBytes <= kLengthPrefix) return false;
  *body = nal.payload + kLengthPrefix;
  *size = nal.sizeBytes - kLengthPrefix;
  return true;
}

std::vector<std::vector<std::uint8_t>> ParameterSetsOf(const x265_nal* nals, std::uint32_t count) {
  std::vector<std::vector<std::uint8_t>> sets;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
    if (IsHevcParameterSet(int(nals[i].type)) && NalBody(nals[i], &body, &size)) sets.emplace_back(body, body + size);
  }
  return sets;
}

bool ApplyConfiguration(const x265_api* api, x265_param* param, const X265Configuration& c) {
  // The preset and tune reset the parameters to defaults. Options parsed afterwards override those
  // defaults, and the profile comes last so that it constrains the final settings.
  if (api->param_default_preset(param, c.preset.c_str(), c.tune.empty() ? nullptr : c.tune.c_str()) < 0) {
    return false;
  }
  for (const X265Option& option : c.options) {
    // Options marked command-line only, such as the input depth, are given per picture instead
    // through bitDepth.
    if (option.scope == X265Option::Scope::kCommandLineOnly) continue;
    if (api->param_parse(param, option.name.c_str(), option.value.c_str()) != 0) return false;
  }
  return c.profile.empty() || api->param_apply_profile(param, c.profile.c_str()) == 0;
}

}  // namespace

std::unique_ptr<X265Encoder> X265Encoder::Open(const X265Configuration& configuration, int width, int height,
                                               VideoStatus* status) {
  // 10 asks for the 10-bit build; the result is null when that build is unavailable.
  const x265_api* api = x265_api_get(10);
  if (api == nullptr) {
    *status = VideoStatus::kCouldNotCreateEncoder;
    return nullptr;
  }
  x265_param* param = api->param_alloc();
  if (param == nullptr) {
    *status = VideoStatus::kAllocationFailed;
    return nullptr;
  }
  if (!ApplyConfiguration(api, param, configuration)) {
    api->param_free(param);
    *status = VideoStatus::kPropertyNotSupported;
    return nullptr;
  }
  x265_encoder* encoder = api->encoder_open(param);
  if (encoder == nullptr) {
    api->param_free(param);
    *status = VideoStatus::kCouldNotCreateEncoder;
    return nullptr;
  }
  // From here on the object owns param and encoder, so the early return below frees both through
  // the destructor.
  std::unique_ptr<X265Encoder> result(new X265Encoder(api, param, encoder, width, height));
  x265_nal* nals = nullptr;
  std::uint32_t count = 0;
  if (api->encoder_headers(encoder, &nals, &count) < 0) {
    *status = VideoStatus::kEncoderMalfunction;
    return nullptr;
  }
  // Every later sample shares these header parameter sets until the encoder emits different ones.
  result->format_ = std::make_shared<FormatDescription>(width, height, ParameterSetsOf(nals, count));
  *status = VideoStatus::kOk;
  return result;
}

X265Encoder::X265Encoder(const x265_api* api, x265_param* param, x265_encoder* encoder, int width, int height)
    : api_(api),
      param_(param),
      encoder_(encoder),
      width_(width),
      height_(height),
      cb_(std::size_t(width / 2) * (height / 2)),
      cr_(cb_.size()) {}

X265Encoder::~X265Encoder() {
  api_->encoder_close(encoder_);
  api_->param_free(param_);
}

void X265Encoder::SplitChroma(const PixelBuffer& picture) {
  const int chroma_width = width_ / 2;
  for (int y = 0; y < height_ / 2; ++y) {
    const std::uint16_t* row = picture.PlaneRow(1, y);
    std::uint16_t* cb = cb_.data() + std::size_t(y) * chroma_width;
    std::uint16_t* cr = cr_.data() + std::size_t(y) * chroma_width;
    for (int x = 0; x < chroma_width; ++x) {
      cb[x] = row[2 * x];
      cr[x] = row[2 * x + 1];
    }
  }
}

VideoStatus X265Encoder::Flush() {
  x265_nal* nals = nullptr;
  std::uint32_t count = 0;
  // Null input asks the encoder to drain. Every picture was already returned, so any output still
  // held counts as a malfunction.
  const int held = api_->encoder_encode(encoder_, &nals, &count, nullptr, nullptr);
  return held == 0 ? VideoStatus::kOk : VideoStatus::kEncoderMalfunction;
}

VideoStatus X265Encoder::EncodePicture(const PixelBuffer& picture, MediaTime pts, bool force_idr,
                                       SampleBuffer* sample) {
  if (picture.Width() != width_ || picture.Height() != height_) return VideoStatus::kFrameRefused;
  SplitChroma(picture);

  x265_picture in;
  api_->picture_init(param_, &in);
  // 16-bit containers: x265 shifts them down to its 10-bit samples.
  in.bitDepth = 16;
  in.colorSpace = X265_CSP_I420;
  in.planes[0] = picture.PlaneBaseAddress(0);
  in.planes[1] = cb_.data();
  in.planes[2] = cr_.data();
  in.stride[0] = int(picture.BytesPerRow(0));
  // Stride in bytes of the split planes: width 1920 gives 960 samples x 2 bytes = 1920.
  in.stride[1] = width_ / 2 * int(sizeof(std::uint16_t));
  in.stride[2] = in.stride[1];
  in.pts = pts.value;
  in.sliceType = force_idr ? X265_TYPE_IDR : X265_TYPE_AUTO;

  x265_picture out;
  api_->picture_init(param_, &out);
  x265_nal* nals = nullptr;
  std::uint32_t count = 0;
  const int produced = api_->encoder_encode(encoder_, &nals, &count, &in, &out);
  // Anything but this picture's own output breaks the one-in-one-out contract.
  if (produced != 1 || count == 0 || out.pts != in.pts) return VideoStatus::kEncoderMalfunction;

  auto sets = ParameterSetsOf(nals, count);
  if (!sets.empty()) {
    // Compares the new sets with the current ones in order. Any difference in count, size or bytes
    // makes a new description, and samples already handed out keep the old one.
    std::size_t current = format_->HevcParameterSetCount();
    bool same = sets.size() == current;
    for (std::size_t i = 0; same && i < current; ++i) {
      const std::uint8_t* bytes = nullptr;
      std::size_t size = 0;
      format_->GetHevcParameterSetAtIndex(i, &bytes, &size);
      same = size == sets[i].size() && std::memcmp(bytes, sets[i].data(), size) == 0;
    }
    if (!same) format_ = std::make_shared<FormatDescription>(width_, height_, std::move(sets));
  }

  bool sync = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const int type = int(nals[i].type);
    // A single IRAP unit anywhere in the frame makes the whole sample a sync sample.
    sync = sync || IsHevcIrap(type);
  }
  sample->Reset(pts, !sync, format_);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
    // Parameter sets are kept out of the sample data because they travel in the format
    // description.
    if (!IsHevcParameterSet(int(nals[i].type)) && NalBody(nals[i], &body, &size)) sample->AppendNalUnit(body, size);
  }
  return VideoStatus::kOk;
}

}  // namespace qv::video
