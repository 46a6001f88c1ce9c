/*
 * Converts the refresh mode to and from text, where only the exact word "keyframe" means
 * keyframes.
 */
#include "ffi/refresh_mode.h"

namespace tavsrv::ffi {

RefreshMode refresh_mode_from(std::string_view text) {
  return text == "keyframe" ? RefreshMode::kKeyframe : RefreshMode::kIntra;
}

const char* refresh_mode_name(RefreshMode mode) { return mode == RefreshMode::kKeyframe ? "keyframe" : "intra"; }

}  // namespace tavsrv::ffi
