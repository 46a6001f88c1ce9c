// Reads the frame index that xr-sample draws into its pictures back from a
// decoded side-by-side PNG picture: 32 blocks across the top band of each
// eye, white for 1, most significant bit first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv_e2e {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
  uint8_t Luma(int x, int y) const;
};

// nullopt when the file cannot be read or decoded.
std::optional<RgbPicture> ReadPng(const std::string& path);
// The code in the eye at eye_x0 of width eye_width; nullopt when a block is
// neither clearly dark nor clearly bright.
std::optional<uint32_t> ReadFrameCode(const RgbPicture& picture, int eye_x0, int eye_width);

}  // namespace qv_e2e
