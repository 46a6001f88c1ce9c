/*
 * Writes one received depth map as a 16-bit binary PGM file named from its source frame index. It
 * goes through a .part file that is renamed into place once fully written.
 */
#include "depth_map_writer.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace headset_sim {

std::string depth_map_file_name(const DepthUnit& unit) {
  char name[64];
  std::snprintf(name, sizeof name, "depth_%08" PRIu64 ".pgm", unit.source_frame_index);
  return name;
}

bool write_depth_pgm(const std::string& dir, const DepthUnit& unit, std::string* error) {
  // Widening before multiplying keeps width times height from overflowing; a 128x128 map has 16384
  // samples, so it needs exactly 32768 bytes.
  const size_t samples = static_cast<size_t>(unit.width) * unit.height;
  if (samples == 0 || unit.bytes.size() != samples * 2) {
    *error = "depth map " + std::to_string(unit.width) + "x" + std::to_string(unit.height) + " with " +
             std::to_string(unit.bytes.size()) + " bytes";
    return false;
  }
  const std::filesystem::path path = std::filesystem::path(dir) / depth_map_file_name(unit);
  // Readers of the directory never see a half-written .pgm, only the .part name.
  const std::filesystem::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << "P5\n" << unit.width << " " << unit.height << "\n65535\n";
    // The wire carries little-endian samples; PGM wants the most
    // significant byte first.
    for (size_t i = 0; i < samples; ++i) {
      // The wire bytes 0x34, 0x12 of sample 0x1234 are written as 0x12, 0x34.
      const char pair[2] = {static_cast<char>(unit.bytes[2 * i + 1]), static_cast<char>(unit.bytes[2 * i])};
      out.write(pair, 2);
    }
    if (!out.flush()) {
      *error = "cannot write " + part.string();
      std::error_code ignored;
      // The partial file is removed on a failed write, with any removal error ignored.
      std::filesystem::remove(part, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  if (ec) {
    *error = "cannot rename " + part.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace headset_sim
