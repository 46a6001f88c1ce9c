/*
 * Opens the HEVC encoder a request asks for and records a note for the log. An explicit x265
 * choice opens x265 alone. An explicit libavcodec choice falls back to x265 when it fails. Auto
 * tries VAAPI, then NVENC, then x265.
 */
#include "encoder_selection.h"

#include <fmt/format.h>

#include "libav_encoder.h"
#include "x265_encoder.h"

namespace qv::video {
namespace {

std::unique_ptr<HevcEncoder> OpenLibav(EncoderChoice choice, const EncoderRequest& request,
                                       const CompressionProperties& properties, std::string* error) {
  // kAuto and kX265 give null without setting *error; callers handle them before reaching this.
  switch (choice) {
    case EncoderChoice::kVaapi:
      return LibavEncoder::Open(MakeVaapiFlavour(request.vaapi_device), properties, error);
    case EncoderChoice::kNvenc:
      return LibavEncoder::Open(MakeNvencFlavour(), properties, error);
    case EncoderChoice::kLibavcodecX265:
      return LibavEncoder::Open(MakeLibavX265Flavour(), properties, error);
    case EncoderChoice::kAuto:
    case EncoderChoice::kX265:
      break;
  }
  return nullptr;
}

// x265 as the last resort; `others` says what was tried before it. The
// note says so when x265 refuses too.
void OpenX265(const CompressionProperties& properties, const std::string& others, EncoderSelection* selection) {
  // The status is written only on this path; on failure it is the status Prepare returns.
  selection->encoder = X265Encoder::Open(MapToX265(properties), properties.width, properties.height, &selection->status);
  if (selection->encoder == nullptr) {
    // This note replaces any earlier one, with the earlier failures appended from `others`.
    selection->note = fmt::format("ERROR: no video encoder opened: x265 refused the settings ({}){}",
                                  VideoStatusName(selection->status), others);
  }
}

}  // namespace

EncoderSelection OpenHevcEncoder(const EncoderRequest& request, const CompressionProperties& properties) {
  EncoderSelection selection;
  const EncoderChoice choice = request.choice;
  if (choice == EncoderChoice::kX265) {
    selection.note = "video encoder: x265 (asked for)";
    OpenX265(properties, "", &selection);
    return selection;
  }
  if (choice != EncoderChoice::kAuto) {
    std::string error;
    selection.encoder = OpenLibav(choice, request, properties, &error);
    if (selection.encoder != nullptr) {
      selection.note = fmt::format("video encoder: {} (asked for)", EncoderChoiceName(choice));
      return selection;
    }
    // This note stays only if x265 opens; otherwise OpenX265 replaces it.
    selection.note = fmt::format("ERROR: video encoder {} asked for but could not open ({}); x265 codes instead",
                                 EncoderChoiceName(choice), error);
    OpenX265(properties, fmt::format("; {} could not open: {}", EncoderChoiceName(choice), error), &selection);
    return selection;
  }
  // auto: the hardware encoders in turn, then x265.
  std::string passed;
  for (EncoderChoice hardware : {EncoderChoice::kVaapi, EncoderChoice::kNvenc}) {
    std::string error;
    selection.encoder = OpenLibav(hardware, request, properties, &error);
    if (selection.encoder != nullptr) {
      selection.note = fmt::format("video encoder: {} (auto{})", EncoderChoiceName(hardware), passed);
      return selection;
    }
    // Example: if both fail and x265 opens, the note reads "video encoder: x265 (auto; vaapi
    // passed over: E1; nvenc passed over: E2)".
    passed += fmt::format("; {} passed over: {}", EncoderChoiceName(hardware), error);
  }
  selection.note = fmt::format("video encoder: x265 (auto{})", passed);
  OpenX265(properties, passed, &selection);
  return selection;
}

}  // namespace qv::video
