// How the stream heals without a client's request: an intra refresh wave
// or a scheduled keyframe every gop frames (KEST_REFRESH).
#pragma once

#include <string_view>

namespace tavsrv::ffi {

enum class RefreshMode {
  kIntra,     // periodic intra refresh, one wave every gop frames
  kKeyframe,  // an IDR picture every gop frames
};

// "keyframe" selects keyframes; anything else is intra refresh.
RefreshMode refresh_mode_from(std::string_view text);
const char* refresh_mode_name(RefreshMode mode);

}  // namespace tavsrv::ffi
