/*
 * Converts between EncoderChoice values and their names, for example for a name given in
 * configuration.
 */
#include "qv/video/encoder_request.h"

namespace qv::video {

const char* EncoderChoiceName(EncoderChoice choice) {
  switch (choice) {
    case EncoderChoice::kAuto: return "auto";
    case EncoderChoice::kX265: return "x265";
    case EncoderChoice::kVaapi: return "vaapi";
    case EncoderChoice::kNvenc: return "nvenc";
    case EncoderChoice::kLibavcodecX265: return "libavcodec-x265";
  }
  // A value outside the enumerators reads as "auto".
  return "auto";
}

std::optional<EncoderChoice> EncoderChoiceFromName(std::string_view name) {
  for (EncoderChoice choice : {EncoderChoice::kAuto, EncoderChoice::kX265, EncoderChoice::kVaapi,
                               EncoderChoice::kNvenc, EncoderChoice::kLibavcodecX265}) {
    // The match is exact and case-sensitive; an unknown name gives nullopt.
    if (name == EncoderChoiceName(choice)) return choice;
  }
  return std::nullopt;
}

}  // namespace qv::video
