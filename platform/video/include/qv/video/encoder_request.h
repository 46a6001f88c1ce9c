// Which HEVC encoder a compression session opens: the stand-in for the
// encoder request a session is created with. The names are those of
// the KEST_ENCODER setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::video {

enum class EncoderChoice {
  kAuto,            // VAAPI, then NVENC, then x265: the first that opens
  kX265,            // libx265 directly
  kVaapi,           // libavcodec's hevc_vaapi
  kNvenc,           // libavcodec's hevc_nvenc
  kLibavcodecX265,  // libx265 through libavcodec
};

// "auto", "x265", "vaapi", "nvenc", "libavcodec-x265".
const char* EncoderChoiceName(EncoderChoice choice);
// The choice of one of those names, exactly; none for any other text.
std::optional<EncoderChoice> EncoderChoiceFromName(std::string_view name);

inline constexpr const char* kDefaultVaapiDevice = "/dev/dri/renderD128";

struct EncoderRequest {
  EncoderChoice choice = EncoderChoice::kX265;
  std::string vaapi_device = kDefaultVaapiDevice;  // DRM render node for hevc_vaapi
};

}  // namespace qv::video
