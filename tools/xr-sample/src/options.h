// Command-line options of xr-sample.
#pragma once

#include <cstdint>
#include <string>

namespace xr_sample {

struct Options {
  uint32_t frames = 300;     // exit after this many submitted frames
  double seconds = 0.0;      // or after this long (0 = frames only)
  bool depth = false;        // submit a depth layer per view
  bool check = false;        // verify the state walk and the pixel code; exit 1 on failure
  uint32_t width = 0;        // per-eye image size; 0 = the runtime's recommendation
  uint32_t height = 0;
  bool quiet = false;
  // For this many seconds submit a fixed field of view instead of the
  // located one, as an application with a cached field of view would.
  double fixed_fov_seconds = 0.0;
  bool version = false;      // print the version and exit
  bool quad = false;         // also submit the panel as a quad layer
  bool cylinder = false;     // also submit the panel as a cylinder layer
};

// The field of view submitted while --fixed-fov-seconds holds: 0.8 rad
// (about 46 degrees) to each side.
inline constexpr float kFixedFovTangentAngle = 0.8f;

// Returns false (and prints usage) on a bad command line or --help.
bool ParseOptions(int argc, char** argv, Options* options);
void PrintUsage(const char* program);

}  // namespace xr_sample
