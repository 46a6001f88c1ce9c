// Decoded pictures as 8-bit RGB PNG files (BT.709, video range), encoded
// with libavcodec's PNG encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hevc_decoder.h"

namespace headset_sim {

// Interleaved RGB, 3 bytes a pixel, from 10-bit 4:2:0 codes.
std::vector<uint8_t> picture_to_rgb(const qv::video::testing::DecodedPicture& picture);
// False (and a message in error) when encoding or writing fails.
bool write_png(const std::string& path, const qv::video::testing::DecodedPicture& picture, std::string* error);

}  // namespace headset_sim
