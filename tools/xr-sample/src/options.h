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
};

// Returns false (and prints usage) on a bad command line or --help.
bool ParseOptions(int argc, char** argv, Options* options);
void PrintUsage(const char* program);

}  // namespace xr_sample
